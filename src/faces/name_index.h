// The name index of a package directory: every lookup by name goes through it, so that looking up
// each name of a directory of n entries costs O(n log n), never n scans of n entries.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

struct TzkEntry;  // <tzk/package/ostrane_tzk.h>, which holds an index in every package object

namespace tzk {

// Entry positions ordered by a hash of the name, then by the name, then by position. The index
// holds no names, so it is given the directory it was built from at every lookup; it is rebuilt
// whenever that directory is loaded or built anew. Names compare exactly, byte for byte.
class NameIndex {
 public:
  void Build(const std::vector<TzkEntry>& entries);
  void Clear();

  // The position of the first entry named `name`, in entry order; -1 when there is none.
  int First(const std::vector<TzkEntry>& entries, std::string_view name) const;
  // The positions of every entry named `name`, in entry order.
  std::vector<int> All(const std::vector<TzkEntry>& entries, std::string_view name) const;
  // Calls `visit` with the position of every entry named `name`, in entry order, and returns how
  // many there were: All without a vector to fill, for callers that look up many names.
  template <typename Visit>
  int ForEach(const std::vector<TzkEntry>& entries, std::string_view name, Visit visit) const {
    const auto run = Run(entries, name);
    for (auto it = run.first; it != run.second; ++it) visit(it->position);
    return static_cast<int>(run.second - run.first);
  }

 private:
  struct Slot {
    std::uint32_t hash;
    std::int32_t position;
  };
  using Iterator = std::vector<Slot>::const_iterator;

  // The run of `slots_` whose entries are named `name`.
  std::pair<Iterator, Iterator> Run(const std::vector<TzkEntry>& entries,
                                    std::string_view name) const;
  // The bucket of a hash: its top `bucketBits_` bits.
  std::size_t BucketOf(std::uint32_t hash) const;

  std::vector<Slot> slots_;
  // Where each bucket's slots begin in `slots_`, and one past the last: a search starts from the
  // few slots of one bucket, not from the whole array, and so reads little of it however large.
  std::vector<std::uint32_t> bucketStarts_;
  unsigned bucketBits_ = 0;
};

}  // namespace tzk
