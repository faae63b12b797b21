// The core's Overlay: each layer opened in turn, and one index of the names over all of them.
#include <tzk/overlay.h>

// The names' hash: XXH3 in its header-only form, which a short name takes a few steps of.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <utility>

#include "common/error_from.h"
#include "common/path_name.h"
#include "format/format.h"
#include "overlay/overlay_state.h"
#include "platform/memory.h"
#include "read/held_file.h"
#include "read/package_state.h"

namespace tzk {

namespace {

using overlay::Layer;
using overlay::LooseFile;
using overlay::Ref;

// The most names the index takes: three quarters of 2^32 slots, whose positions, plus 1, fill a
// slot's 32 bits.
constexpr std::uint64_t kMostNames = std::uint64_t{3} << 30;

// Drawn once a process, so that names made to meet in one slot would have to be made for it.
// Where the system gives no randomness (std::random_device throws), the clock and where this
// process's memory lies stand in: only how evenly the table fills depends on it.
std::uint64_t Seed() {
  static const std::uint64_t seed = [] {
    try {
      std::random_device device;
      return (std::uint64_t{device()} << 32) ^ device();
    } catch (...) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
      return static_cast<std::uint64_t>(now) ^ reinterpret_cast<std::uintptr_t>(&now);
    }
  }();
  return seed;
}

std::uint64_t HashOf(std::string_view name) {
  return XXH3_64bits_withSeed(name.data(), name.size(), Seed());
}

// Bits of the hash that the slot's position in the table does not use, for any size of table:
// the hash mixed again, its top half, of which a slot keeps those above its position.
std::uint32_t TagOf(std::uint64_t hash) {
  return static_cast<std::uint32_t>((hash * 0x9E3779B97F4A7C15ull) >> 32);
}

// The walk of a loose layer: every file it packs, known by its identity and size from now on.
class Collector : public walk::Visitor {
 public:
  Collector(Layer& layer, const OverlayOptions& options) : layer_(layer), options_(options) {}

  bool File(const std::string& relDir, const std::string& name, const walk::Place& place) override {
    const std::string shown = layer_.name + "/" + relDir + "/" + name;
    platform::File file;
    if (!place.Open(&file)) {
      LeftOut(ErrorFrom(ErrorCode::kOpenError, Subject::kResourceFile, shown));
      return !failure;
    }
    LooseFile loose{place, {}};
    std::int64_t size = 0;
    if (!file.Id(&loose.id) || !file.Size(&size)) {
      failure = ErrorFrom(ErrorCode::kReadError, Subject::kResourceFile, shown);
      return false;
    }
    // No package holds it, and no entry can say its size.
    if (!format::DataInside(0, size, format::kMaxOffset)) {
      LeftOut(MakeError(ErrorCode::kTooLarge, Subject::kResourceFile, shown));
      return true;
    }
    Entry entry;
    entry.name = layer_.names.Add(relDir.empty() ? name : relDir + "/" + name);
    entry.size = static_cast<std::uint32_t>(size);
    layer_.entries.push_back(std::move(entry));
    layer_.files.push_back(std::move(loose));
    return true;
  }
  void LeftOut(const Error& why) override {
    // A folder or file that no handle was left to open is not the layer's to leave out: the
    // view would lack what the layer holds, a name's winner among it. The layer fails instead.
    if (platform::OutOfHandles(why.systemCode)) {
      if (!failure) failure = why;
      return;
    }
    if (options_.warning) options_.warning(why);
  }

  std::optional<Error> failure;

 private:
  Layer& layer_;
  const OverlayOptions& options_;
};

// Layer `name`: a directory when it opens as one, else a package.
Result<Layer> OpenLayer(const std::string& name, const OverlayOptions& options,
                        platform::FileId* id) {
  Layer layer;
  layer.name = name;
  walk::Tree tree;
  if (walk::OpenTree(name, &tree)) {
    if (!tree.dir->Id(id)) return ErrorFrom(ErrorCode::kReadError, Subject::kSourceDirectory, name);
    Collector collector(layer, options);
    walk::Walk(tree, collector, {nullptr, options.followLinks});
    if (collector.failure) return *collector.failure;
    return layer;
  }
  // Not a directory, or none that can be listed: as a package it is missing (kNotFound), not a
  // package (kNotAPackage), or cannot be opened, and each says so in its own words.
  Result<Package> package = PackageAccess::OpenAt(name);
  if (!package) return package.error();
  *id = read::HeldFileOf(package.value()).id;
  layer.package = std::move(package.value());
  return layer;
}

std::uint64_t SlotsFor(std::uint64_t names) {
  std::uint64_t slots = 16;
  while (slots / 4 * 3 < names) slots *= 2;
  return slots;
}

// How many names ahead Index hashes, and asks the processor for their slots, so that the slots
// of a table far larger than its caches are on their way while earlier names are placed.
constexpr std::uint32_t kAhead = 16;

void Prefetch(const void* at) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(at, 1);
#else
  (void)at;
#endif
}

int OnesIn(std::uint64_t bits) {
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_popcountll(bits);
#else
  int ones = 0;
  for (; bits != 0; bits &= bits - 1) ++ones;
  return ones;
#endif
}

// Which entries of a layer were new to the view when it was indexed. Their names stand in the
// view in the order of the entries, from `first` on, so where a new entry's name stands follows
// from how many new ones came before it: a bit an entry, and a count for every 64 of them.
struct NewEntries {
  std::uint32_t first = 0;
  std::vector<std::uint64_t> bits;
  std::vector<std::uint32_t> before;  // the new entries before each word of `bits`

  void Mark(std::uint32_t i) { bits[i >> 6] |= std::uint64_t{1} << (i & 63); }
  bool IsNew(std::uint32_t i) const { return ((bits[i >> 6] >> (i & 63)) & 1) != 0; }
  void Count() {
    before.resize(bits.size());
    std::uint32_t ones = 0;
    for (std::size_t word = 0; word < bits.size(); ++word) {
      before[word] = ones;
      ones += static_cast<std::uint32_t>(OnesIn(bits[word]));
    }
  }
  // How many new entries come before entry `i`, one of the layer's.
  std::uint32_t NewBefore(std::uint32_t i) const {
    const std::uint64_t below = (std::uint64_t{1} << (i & 63)) - 1;
    return before[i >> 6] + static_cast<std::uint32_t>(OnesIn(bits[i >> 6] & below));
  }
};

// Each layer's entries into the merged view, in layer order: a name seen before in an earlier
// layer is taken over by this one where it stands; one seen before in this layer is a later
// duplicate, which the layer's first entry of it keeps out.
//
// A layer that shadows another most often names the files it changes in the order that one
// does, as a mod does its base's: once a name is found to shadow an earlier entry, the next name
// is first compared with the entry after that one, which is read from where the last was. Found
// there, and that entry new to the view in its own layer, the name stands where that entry's
// does, which its layer's new entries before it tell: no probe of the table.
void Index(OverlayAccess::State& state) {
  const std::size_t mask = state.slots.size() - 1;
  const auto layers = static_cast<std::uint32_t>(state.layers.size());
  std::vector<NewEntries> newEntries(layers);
  for (std::uint32_t l = 0; l + 1 < layers; ++l) {
    newEntries[l].bits.assign((state.layers[l].Entries().size() + 63) / 64, 0);
  }
  // The hashes of the names ahead, where they were worked out: while names are found where
  // the last one was, those ahead are taken to be too, and neither hashed nor asked for.
  std::uint64_t hashes[kAhead];
  bool hashed[kAhead];
  for (std::uint32_t l = 0; l < layers; ++l) {
    const std::vector<Entry>& entries = state.layers[l].Entries();
    const auto count = static_cast<std::uint32_t>(entries.size());
    const bool mayBeShadowed = l + 1 < layers;
    newEntries[l].first = static_cast<std::uint32_t>(state.merged.size());
    // The earlier entry the next name is compared with first: none until a name shadows one;
    // and how many entries of its layer before it were new.
    const std::vector<Entry>* next = nullptr;
    const NewEntries* nextNew = nullptr;
    std::uint32_t nextIndex = 0;
    std::uint32_t nextNewBefore = 0;
    bool onARun = false;  // the last name was found so
    for (std::uint32_t i = 0; i < count && i < kAhead; ++i) {
      hashes[i] = HashOf(entries[i].name.view());
      hashed[i] = true;
      Prefetch(&state.slots[static_cast<std::size_t>(hashes[i]) & mask]);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::string_view name = entries[i].name.view();
      const bool wasHashed = hashed[i % kAhead];
      const std::uint64_t hash = hashes[i % kAhead];
      if (i + kAhead < count) {
        hashed[i % kAhead] = !onARun;
        if (!onARun) {
          const std::uint64_t ahead = HashOf(entries[i + kAhead].name.view());
          hashes[i % kAhead] = ahead;
          Prefetch(&state.slots[static_cast<std::size_t>(ahead) & mask]);
        }
      }
      std::uint32_t position = 0;
      onARun = false;
      if (next != nullptr && nextIndex < next->size() && (*next)[nextIndex].name.view() == name) {
        onARun = nextNew->IsNew(nextIndex);
        if (onARun) position = nextNew->first + nextNewBefore++;
        ++nextIndex;
      }
      if (!onARun) {
        const OverlayAccess::State::Probe probe =
            state.SlotOf(name, wasHashed ? hash : HashOf(name));
        std::uint32_t& slot = state.slots[probe.slot];
        if (slot == 0) {
          position = static_cast<std::uint32_t>(state.merged.size());
          state.merged.Add({l, i});
          slot = probe.tag | (position + 1);
          if (mayBeShadowed) newEntries[l].Mark(i);
          continue;
        }
        position = state.HeldIn(slot) - 1;
        const Ref before = state.merged[position];
        if (before.layer != l) {
          next = &state.layers[before.layer].Entries();
          nextNew = &newEntries[before.layer];
          nextIndex = before.index + 1;
          nextNewBefore = nextIndex < next->size() ? nextNew->NewBefore(nextIndex) : 0;
        }
      }
      Ref& ref = state.merged[position];
      if (ref.layer != l) ref = {l, i};
    }
    if (mayBeShadowed) newEntries[l].Count();
  }
}

}  // namespace

namespace overlay {

void Refs::Reserve(std::size_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(Ref)) throw std::bad_alloc();
  // One at least, so that a view of nothing has room too and no allocation of 0 bytes is asked.
  const std::size_t room = count == 0 ? 1 : count;
  data_ = static_cast<Ref*>(std::malloc(room * sizeof(Ref)));
  if (data_ == nullptr) throw std::bad_alloc();
  capacity_ = room;
}

void Refs::GiveBackUnused() {
  if (size_ == 0 || size_ == capacity_) return;
  // Smaller in place, or not at all: a system that keeps the old block keeps the view too.
  if (void* smaller = std::realloc(data_, size_ * sizeof(Ref))) {
    data_ = static_cast<Ref*>(smaller);
    capacity_ = size_;
  }
}

}  // namespace overlay

Overlay::State::Probe Overlay::State::SlotOf(std::string_view name) const {
  return SlotOf(name, HashOf(name));
}

Overlay::State::Probe Overlay::State::SlotOf(std::string_view name, std::uint64_t hash) const {
  const std::uint32_t tag = TagOf(hash) & ~heldMask;
  const std::size_t mask = slots.size() - 1;
  for (std::size_t slot = static_cast<std::size_t>(hash) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t at = slots[slot];
    if (at == 0 ||
        ((at & ~heldMask) == tag && EntryOf(merged[HeldIn(at) - 1]).name.view() == name)) {
      return {slot, tag};
    }
  }
}

Overlay::Overlay(std::unique_ptr<State> state) : state_(std::move(state)) {}
Overlay::Overlay(Overlay&& other) noexcept = default;
Overlay& Overlay::operator=(Overlay&& other) noexcept = default;
Overlay::~Overlay() = default;

Result<Overlay> Overlay::Open(std::vector<std::filesystem::path> layers,
                              const OverlayOptions& options) try {
  auto state = std::make_unique<State>();
  state->layers.reserve(layers.size());
  std::vector<platform::FileId> ids;
  std::size_t total = 0;
  for (const std::filesystem::path& path : layers) {
    Result<std::string> name = NameFor(path, Subject::kPackage);
    if (!name) return name.error();
    platform::FileId id;
    Result<Layer> layer = OpenLayer(name.value(), options, &id);
    if (!layer) return layer.error();
    // Given twice, it would shadow itself: a slip on the command line, not a stack of layers.
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
      return MakeError(ErrorCode::kSameFile, Subject::kPackage, name.value());
    }
    ids.push_back(id);
    total += layer.value().Entries().size();
    if (total > kMostNames) return MakeError(ErrorCode::kTooLarge, Subject::kPackage, name.value());
    state->layers.push_back(std::move(layer.value()));
  }
  state->paths = std::move(layers);
  // Sized by the entries already in memory, which every package's own checks have bounded.
  // The table and the view are filled at random and front to back, once each: in large pages
  // where the system gives them, which spares it most of the faults of fresh memory.
  const std::uint64_t slots = SlotsFor(total);
  if (slots > state->slots.max_size()) return NoMemory(Subject::kPackage, {});
  state->slots.reserve(static_cast<std::size_t>(slots));
  platform::AdviseLargePages(state->slots.data(), state->slots.capacity() * sizeof(std::uint32_t));
  state->slots.assign(static_cast<std::size_t>(slots), 0);
  state->heldMask = static_cast<std::uint32_t>(slots - 1);
  // Room for every entry at once, which a view of one layer fills: no copy while indexing.
  state->merged.Reserve(total);
  platform::AdviseLargePages(state->merged.data(), total * sizeof(Ref));
  Index(*state);
  state->merged.GiveBackUnused();
  return Overlay(std::move(state));
} catch (const std::bad_alloc&) {
  return NoMemory(Subject::kPackage, {});
}

const std::vector<std::filesystem::path>& Overlay::Layers() const { return state_->paths; }

const Package* Overlay::PackageOf(std::size_t layer) const {
  if (layer >= state_->layers.size() || !state_->layers[layer].package) return nullptr;
  return &*state_->layers[layer].package;
}

OverlayEntry Overlay::Find(std::string_view name) const {
  const std::uint32_t held = state_->HeldOf(name);
  if (held == 0) return {};
  return state_->Found(state_->merged[held - 1]);
}

Overlay::View Overlay::Entries() const { return View(state_.get()); }

std::size_t Overlay::View::size() const { return state_->merged.size(); }

OverlayEntry Overlay::View::at(std::size_t position) const {
  return state_->Found(state_->merged[position]);
}

Result<std::vector<Overlay::Conflict>> Overlay::Conflicts() const try {
  const State& state = *state_;
  // For each name of the view: the last layer seen to hold it, so that a package's duplicates
  // count once, and how many layers do; then the conflict it is, for the second pass.
  constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> lastLayer(state.merged.size(), kNone);
  std::vector<std::uint32_t> holders(state.merged.size(), 0);
  for (std::uint32_t l = 0; l < state.layers.size(); ++l) {
    for (const Entry& entry : state.layers[l].Entries()) {
      const std::uint32_t at = state.HeldOf(entry.name.view()) - 1;
      if (lastLayer[at] == l) continue;
      lastLayer[at] = l;
      ++holders[at];
    }
  }
  std::vector<Conflict> conflicts;
  for (std::uint32_t at = 0; at < state.merged.size(); ++at) {
    lastLayer[at] = kNone;
    if (holders[at] < 2) continue;
    lastLayer[at] = static_cast<std::uint32_t>(conflicts.size());
    conflicts.push_back({state.Found(state.merged[at]), {}});
    conflicts.back().shadowed.reserve(holders[at] - 1);
  }
  for (std::uint32_t l = 0; l < state.layers.size(); ++l) {
    for (const Entry& entry : state.layers[l].Entries()) {
      const std::uint32_t at = state.HeldOf(entry.name.view()) - 1;
      if (lastLayer[at] == kNone) continue;
      Conflict& conflict = conflicts[lastLayer[at]];
      if (l == conflict.winner.layer) continue;
      if (conflict.shadowed.empty() || conflict.shadowed.back() != l) {
        conflict.shadowed.push_back(l);
      }
    }
  }
  return conflicts;
} catch (const std::bad_alloc&) {
  return NoMemory(Subject::kPackage, {});
}

namespace {

// The position of `found` in its loose layer; false when it is not one of the layer's entries.
bool LooseIndex(const Layer& layer, const OverlayEntry& found, std::size_t* index) {
  const std::vector<Entry>& entries = layer.entries;
  if (entries.empty() || found.entry < entries.data() ||
      found.entry >= entries.data() + entries.size()) {
    return false;
  }
  *index = static_cast<std::size_t>(found.entry - entries.data());
  return true;
}

}  // namespace

namespace overlay {

// The loose file of `found`, opened and checked to be the file it was at Open, of its size.
Result<platform::File> OpenLoose(const OverlayAccess::State& state, const OverlayEntry& found) {
  const Layer& layer = state.layers[found.layer];
  std::size_t index = 0;
  if (!LooseIndex(layer, found, &index)) {
    return MakeError(ErrorCode::kOutOfRange, Subject::kPackage, layer.name,
                     found.entry->name.str());
  }
  const std::string shown = layer.name + "/" + found.entry->name.str();
  platform::File file;
  if (!layer.files[index].place.Open(&file)) {
    return ErrorFrom(ErrorCode::kOpenError, Subject::kResourceFile, shown, found.entry->name.str());
  }
  platform::FileId id;
  std::int64_t size = 0;
  if (!file.Id(&id) || !file.Size(&size)) {
    return ErrorFrom(ErrorCode::kReadError, Subject::kResourceFile, shown, found.entry->name.str());
  }
  if (id != layer.files[index].id || size != found.entry->size) {
    return MakeError(ErrorCode::kChanged, Subject::kResourceFile, shown, found.entry->name.str());
  }
  return file;
}

}  // namespace overlay

namespace {

bool OfThisOverlay(const OverlayAccess::State& state, const OverlayEntry& found) {
  return found.entry != nullptr && found.layer < state.layers.size();
}

Error NotOurs(const OverlayEntry& found) {
  return MakeError(ErrorCode::kOutOfRange, Subject::kPackage, {},
                   found.entry != nullptr ? found.entry->name.str() : std::string());
}

}  // namespace

Result<std::size_t> Overlay::ReadAt(const OverlayEntry& found, std::uint64_t offset, void* buffer,
                                    std::size_t length) const {
  if (!OfThisOverlay(*state_, found)) return NotOurs(found);
  const Layer& layer = state_->layers[found.layer];
  if (layer.package) return layer.package->ReadAt(*found.entry, offset, buffer, length);
  Result<platform::File> file = overlay::OpenLoose(*state_, found);
  if (!file) return file.error();
  const std::uint64_t size = found.entry->size;
  if (offset >= size) return std::size_t{0};
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(length, size - offset));
  std::size_t got = 0;
  if (!file.value().ReadAt(static_cast<std::int64_t>(offset), buffer, wanted, &got) ||
      got != wanted) {
    return ErrorFrom(ErrorCode::kReadError, Subject::kResourceFile,
                     layer.name + "/" + found.entry->name.str(), found.entry->name.str());
  }
  return got;
}

Result<std::string> Overlay::Read(const OverlayEntry& found) const try {
  if (!OfThisOverlay(*state_, found)) return NotOurs(found);
  const Layer& layer = state_->layers[found.layer];
  if (layer.package) return layer.package->Read(*found.entry);
  // The size is the one the file had at Open, which opening it again checks before anything is
  // allocated for it.
  Result<platform::File> file = overlay::OpenLoose(*state_, found);
  if (!file) return file.error();
  std::string bytes(found.entry->size, '\0');
  std::size_t got = 0;
  if (!bytes.empty() &&
      (!file.value().ReadAt(0, &bytes[0], bytes.size(), &got) || got != bytes.size())) {
    return ErrorFrom(ErrorCode::kReadError, Subject::kResourceFile,
                     layer.name + "/" + found.entry->name.str(), found.entry->name.str());
  }
  return bytes;
} catch (const std::bad_alloc&) {
  return NoMemory(Subject::kResourceFile, {}, found.entry->name.view());
}

}  // namespace tzk
