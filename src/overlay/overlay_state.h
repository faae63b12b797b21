// What an Overlay holds: its layers, and the merged index over their entries.
#pragma once

#include <tzk/overlay.h>
#include <tzk/package.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build/tree_walk.h"
#include "format/directory.h"
#include "platform/fs.h"

namespace tzk {

namespace overlay {

// A file of a loose layer: where it is opened, and which file it was at Open.
struct LooseFile {
  walk::Place place;
  platform::FileId id;
};

struct Layer {
  std::string name;  // the path as the platform takes it, in the system code page
  std::optional<Package> package;
  // A loose layer's: its files' names and sizes, and the files, one for one.
  NameArena names;
  std::vector<Entry> entries;
  std::vector<LooseFile> files;

  const std::vector<Entry>& Entries() const { return package ? package->Entries() : entries; }
};

// A name of the merged view: the layer whose entry it is, and that entry's position there.
struct Ref {
  std::uint32_t layer = 0;
  std::uint32_t index = 0;
};

// The merged view's storage: room asked for once, for every entry of every layer, filled front
// to back, and the part that shadowed names leave unused given back where it lies (realloc),
// which copies nothing where the system maps memory that large.
class Refs {
 public:
  Refs() = default;
  Refs(const Refs&) = delete;
  Refs& operator=(const Refs&) = delete;
  ~Refs() { std::free(data_); }

  // Room for `count`, where none was asked for before; throws std::bad_alloc.
  void Reserve(std::size_t count);
  void Add(Ref ref) { data_[size_++] = ref; }  // within the room reserved
  void GiveBackUnused();

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  Ref* data() { return data_; }
  Ref& operator[](std::size_t at) { return data_[at]; }
  const Ref& operator[](std::size_t at) const { return data_[at]; }

 private:
  Ref* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace overlay

struct Overlay::State {
  std::vector<std::filesystem::path> paths;  // as Open was given them
  std::vector<overlay::Layer> layers;
  // The merged view, in its order: eight bytes a distinct name.
  overlay::Refs merged;
  // Open addressing over `merged`, by a hash of the name: a power of two of slots, at most three
  // quarters used, each four bytes. An empty slot is 0; a used one holds a position in `merged`,
  // plus 1, in its low bits (as many as the table has slots, which is more than it has names),
  // and in the bits above them more bits of the name's hash, which most probes of another name
  // stop at without reading that name. The names themselves stay in the layers' entries.
  std::vector<std::uint32_t> slots;
  std::uint32_t heldMask = 0;  // the bits of a slot that hold the position

  std::uint32_t HeldIn(std::uint32_t slot) const { return slot & heldMask; }
  const Entry& EntryOf(overlay::Ref ref) const { return layers[ref.layer].Entries()[ref.index]; }
  OverlayEntry Found(overlay::Ref ref) const {
    return {&EntryOf(ref), ref.layer, &paths[ref.layer]};
  }
  // The slot that holds `name`, or the empty one where it would go, with the tag it has there.
  struct Probe {
    std::size_t slot;
    std::uint32_t tag;  // the slot's bits above the position
  };
  Probe SlotOf(std::string_view name) const;
  Probe SlotOf(std::string_view name, std::uint64_t hash) const;  // `hash` HashOf(name)'s
  std::uint32_t HeldOf(std::string_view name) const { return HeldIn(slots[SlotOf(name).slot]); }
};

struct OverlayAccess {
  using State = Overlay::State;
  static const Overlay::State& Of(const Overlay& overlay) { return *overlay.state_; }
};

namespace overlay {

// The loose file of `found`, opened and checked to be the file it was at Open, of the size it
// had then. Fails as Overlay::Read does.
Result<platform::File> OpenLoose(const OverlayAccess::State& state, const OverlayEntry& found);

}  // namespace overlay

}  // namespace tzk
