// A sorted array, not a hash table: about nine bytes per entry (the slots, and a table of where
// each bucket of hashes begins), and a worst case that does not depend on the names, which come
// from files no one vouches for: a bucket is searched by halving too. The hash comes first in the
// order only so that a search compares small integers held in the array and reads a name from the
// directory only where the hashes are equal; names that share a hash are still ordered by the name
// itself.
#include "faces/name_index.h"

#include <tzk/package/ostrane_tzk.h>

#include <algorithm>
#include <cassert>
#include <functional>

namespace tzk {

namespace {

std::uint32_t HashOf(std::string_view name) {
  return static_cast<std::uint32_t>(std::hash<std::string_view>{}(name));
}

}  // namespace

void NameIndex::Build(const std::vector<TzkEntry>& entries) {
  // About four slots to a bucket.
  bucketBits_ = 0;
  while (bucketBits_ < 24 && (std::size_t{1} << (bucketBits_ + 2)) < entries.size()) ++bucketBits_;
  bucketStarts_.assign((std::size_t{1} << bucketBits_) + 1, 0);

  // Slots are put in bucket order by counting, which keeps entry order within each bucket; the
  // few slots of a bucket are then sorted by hash, name and position. The cost grows as the
  // entries do, and in the worst case, when every name falls in one bucket, as n log n.
  std::vector<std::uint32_t> hashes(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    hashes[i] = HashOf(entries[i].name);
    ++bucketStarts_[BucketOf(hashes[i]) + 1];
  }
  for (std::size_t bucket = 1; bucket < bucketStarts_.size(); ++bucket) {
    bucketStarts_[bucket] += bucketStarts_[bucket - 1];
  }
  slots_.resize(entries.size());
  std::vector<std::uint32_t> next(bucketStarts_.begin(), bucketStarts_.end() - 1);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    slots_[next[BucketOf(hashes[i])]++] = Slot{hashes[i], static_cast<std::int32_t>(i)};
  }
  // Position last, so that entries of one name keep their entry order and the first is first.
  auto before = [&entries](const Slot& a, const Slot& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    const int order = entries[static_cast<std::size_t>(a.position)].name.compare(
        entries[static_cast<std::size_t>(b.position)].name);
    return order != 0 ? order < 0 : a.position < b.position;
  };
  for (std::size_t bucket = 0; bucket + 1 < bucketStarts_.size(); ++bucket) {
    const auto first = slots_.begin() + bucketStarts_[bucket];
    const auto last = slots_.begin() + bucketStarts_[bucket + 1];
    if (last - first > 1) std::sort(first, last, before);
  }
}

void NameIndex::Clear() {
  slots_.clear();
  bucketStarts_.clear();
  bucketBits_ = 0;
}

std::size_t NameIndex::BucketOf(std::uint32_t hash) const {
  return bucketBits_ == 0 ? 0 : hash >> (32 - bucketBits_);
}

std::pair<NameIndex::Iterator, NameIndex::Iterator> NameIndex::Run(
    const std::vector<TzkEntry>& entries, std::string_view name) const {
  assert(slots_.size() == entries.size());
  if (slots_.empty()) return {slots_.end(), slots_.end()};
  const std::uint32_t hash = HashOf(name);
  // Negative: the slot comes before `name`; zero: it holds `name`; positive: it comes after.
  auto order = [&entries, hash, name](const Slot& slot) {
    if (slot.hash != hash) return slot.hash < hash ? -1 : 1;
    return std::string_view(entries[static_cast<std::size_t>(slot.position)].name).compare(name);
  };
  const std::size_t bucket = BucketOf(hash);
  const auto first = slots_.begin() + bucketStarts_[bucket];
  const auto last = slots_.begin() + bucketStarts_[bucket + 1];
  const auto begin =
      std::partition_point(first, last, [&order](const Slot& slot) { return order(slot) < 0; });
  const auto end =
      std::partition_point(begin, last, [&order](const Slot& slot) { return order(slot) == 0; });
  return {begin, end};
}

int NameIndex::First(const std::vector<TzkEntry>& entries, std::string_view name) const {
  const auto run = Run(entries, name);
  return run.first == run.second ? -1 : run.first->position;
}

std::vector<int> NameIndex::All(const std::vector<TzkEntry>& entries, std::string_view name) const {
  std::vector<int> positions;
  ForEach(entries, name, [&positions](int position) { positions.push_back(position); });
  return positions;
}

}  // namespace tzk
