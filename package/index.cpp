// A sorted array, not a hash table: eight bytes per entry, and a worst case that does not depend
// on the names, which come from files no one vouches for. The hash comes first in the order only
// so that a search compares small integers held in the array and reads a name from the directory
// only where the hashes are equal; names that share a hash are still ordered by the name itself.
#include "package/index.h"

#include <algorithm>
#include <cassert>
#include <functional>

#include "package/ostrane_tzk.h"

namespace tzk {

namespace {

std::uint32_t HashOf(std::string_view name) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(name));
}

}  // namespace

void NameIndex::Build(const std::vector<TzkEntry>& entries) {
  slots_.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    slots_[i] = Slot{HashOf(entries[i].name), static_cast<std::int32_t>(i)};
  }
  // Position last, so that entries of one name keep their entry order and the first is first.
  std::sort(slots_.begin(), slots_.end(), [&entries](const Slot& a, const Slot& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    const int order = entries[static_cast<std::size_t>(a.position)].name.compare(
        entries[static_cast<std::size_t>(b.position)].name);
    return order != 0 ? order < 0 : a.position < b.position;
  });
}

void NameIndex::Clear() { slots_.clear(); }

std::pair<NameIndex::Iterator, NameIndex::Iterator> NameIndex::Run(
    const std::vector<TzkEntry>& entries, std::string_view name) const {
  assert(slots_.size() == entries.size());
  const std::uint32_t hash = HashOf(name);
  // Negative: the slot comes before `name`; zero: it holds `name`; positive: it comes after.
  auto order = [&entries, hash, name](const Slot& slot) {
    if (slot.hash != hash) return slot.hash < hash ? -1 : 1;
    return std::string_view(entries[static_cast<std::size_t>(slot.position)].name).compare(name);
  };
  const auto begin = std::partition_point(slots_.begin(), slots_.end(),
                                          [&order](const Slot& slot) { return order(slot) < 0; });
  const auto end = std::partition_point(begin, slots_.end(),
                                        [&order](const Slot& slot) { return order(slot) == 0; });
  return {begin, end};
}

int NameIndex::First(const std::vector<TzkEntry>& entries, std::string_view name) const {
  const auto run = Run(entries, name);
  return run.first == run.second ? -1 : run.first->position;
}

std::vector<int> NameIndex::All(const std::vector<TzkEntry>& entries, std::string_view name) const {
  std::vector<int> positions;
  const auto run = Run(entries, name);
  for (auto it = run.first; it != run.second; ++it) positions.push_back(it->position);
  return positions;
}

}  // namespace tzk
