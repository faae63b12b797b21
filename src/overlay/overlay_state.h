// What an Overlay holds: its layers, and the merged index over their entries.
#pragma once

#include <tzk/overlay.h>
#include <tzk/package.h>

#include <cstdint>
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

}  // namespace overlay

struct Overlay::State {
  std::vector<std::filesystem::path> paths;  // as Open was given them
  std::vector<overlay::Layer> layers;
  // The merged view, in its order: eight bytes a distinct name.
  std::vector<overlay::Ref> merged;
  // Open addressing over `merged`, by a hash of the name: a power of two of slots, at most three
  // quarters used, each empty (`held` 0) or a position in `merged` plus 1 with 32 more bits of
  // the name's hash, which most probes of another name stop at without reading that name. The
  // names themselves stay in the layers' entries.
  struct Slot {
    std::uint32_t held = 0;
    std::uint32_t tag = 0;
  };
  std::vector<Slot> slots;

  const Entry& EntryOf(overlay::Ref ref) const { return layers[ref.layer].Entries()[ref.index]; }
  OverlayEntry Found(overlay::Ref ref) const {
    return {&EntryOf(ref), ref.layer, &paths[ref.layer]};
  }
  // The slot that holds `name`, or the empty one where it would go, with the tag it has there.
  struct Probe {
    std::size_t slot;
    std::uint32_t tag;
  };
  Probe SlotOf(std::string_view name) const;
  Probe SlotOf(std::string_view name, std::uint64_t hash) const;  // `hash` HashOf(name)'s
  std::uint32_t HeldOf(std::string_view name) const { return slots[SlotOf(name).slot].held; }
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
