// A sorted array of positions, not a hash table: it costs four bytes per entry, and its worst
// case does not depend on the names, which come from files no one vouches for.
#include "package/index.h"

#include <algorithm>
#include <cassert>
#include <numeric>

#include "package/ostrane_tzk.h"

namespace tzk {

void NameIndex::Build(const std::vector<TzkEntry>& entries) {
  sorted_.resize(entries.size());
  std::iota(sorted_.begin(), sorted_.end(), 0);
  // Stable, so that entries of one name keep their entry order and the first is the first.
  std::stable_sort(sorted_.begin(), sorted_.end(), [&entries](std::int32_t a, std::int32_t b) {
    return entries[static_cast<std::size_t>(a)].name < entries[static_cast<std::size_t>(b)].name;
  });
}

void NameIndex::Clear() { sorted_.clear(); }

std::pair<std::vector<std::int32_t>::const_iterator, std::vector<std::int32_t>::const_iterator>
NameIndex::Run(const std::vector<TzkEntry>& entries, std::string_view name) const {
  assert(sorted_.size() == entries.size());
  auto nameAt = [&entries](std::int32_t position) -> std::string_view {
    return entries[static_cast<std::size_t>(position)].name;
  };
  const auto begin = std::lower_bound(
      sorted_.begin(), sorted_.end(), name,
      [&nameAt](std::int32_t position, std::string_view n) { return nameAt(position) < n; });
  const auto end = std::upper_bound(
      begin, sorted_.end(), name,
      [&nameAt](std::string_view n, std::int32_t position) { return n < nameAt(position); });
  return {begin, end};
}

int NameIndex::First(const std::vector<TzkEntry>& entries, std::string_view name) const {
  const auto run = Run(entries, name);
  return run.first == run.second ? -1 : *run.first;
}

std::vector<int> NameIndex::All(const std::vector<TzkEntry>& entries, std::string_view name) const {
  const auto run = Run(entries, name);
  return std::vector<int>(run.first, run.second);
}

}  // namespace tzk
