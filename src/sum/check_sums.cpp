#include "sum/check_sums.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

#include "common/error_from.h"
#include "sum/each.h"

namespace tzk::sum {

namespace {

// The package's entries by name, each name's entries in directory order, and how many of each
// name the file has claimed so far.
class NameIndex {
 public:
  explicit NameIndex(const std::vector<Entry>& entries) : entries_(entries) {
    order_.resize(entries.size());
    for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
      return entries_[a].name.view() < entries_[b].name.view();
    });
    claimed_.assign(order_.size(), 0);
  }

  // The next entry of `name` not yet claimed; -1 when there is none, `*held` then whether the
  // package has the name at all.
  std::int64_t Claim(std::string_view name, bool* held) {
    const auto first = std::lower_bound(
        order_.begin(), order_.end(), name,
        [&](std::uint32_t at, std::string_view n) { return entries_[at].name.view() < n; });
    const auto last = std::upper_bound(
        first, order_.end(), name,
        [&](std::string_view n, std::uint32_t at) { return n < entries_[at].name.view(); });
    *held = first != last;
    const std::size_t group = static_cast<std::size_t>(first - order_.begin());
    const std::size_t count = static_cast<std::size_t>(last - first);
    if (count == 0 || claimed_[group] >= count) return -1;
    return order_[group + claimed_[group]++];
  }

 private:
  const std::vector<Entry>& entries_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> claimed_;  // by the position of each name's first entry in order_
};

struct Expected {
  std::uint32_t entry = 0;
  Digest digest;
};

}  // namespace

Result<SumsCheck> CheckSums(const Package& package, const std::filesystem::path& sums,
                            int threads) try {
  const std::vector<Entry>& entries = package.Entries();
  NameIndex index(entries);
  SumsCheck check;
  std::vector<Expected> expected;
  const Result<void> read = ReadSumsFile(sums, [&](std::int64_t line, const ParsedLine& parsed) {
    if (!parsed.ok) {
      if (check.malformed.size() < SumsCheck::kMostMalformed) {
        check.malformed.push_back({line, parsed.fault});
      }
      ++check.malformedCount;
      return;
    }
    if (check.malformedCount > 0) return;  // the file is refused: nothing more is kept of it
    bool held = false;
    const std::int64_t at = index.Claim(parsed.entry.name, &held);
    if (at < 0) {
      check.missing.push_back({line, parsed.entry.name, held});
      return;
    }
    expected.push_back({static_cast<std::uint32_t>(at), parsed.entry.digest});
  });
  if (!read) return read.error();
  if (check.malformedCount > 0) {
    check.missing.clear();
    return check;
  }
  check.listed = static_cast<std::int64_t>(expected.size() + check.missing.size());
  // Read in directory order, front to back through the package.
  std::sort(expected.begin(), expected.end(),
            [](const Expected& a, const Expected& b) { return a.entry < b.entry; });
  std::vector<SumJob> jobs(expected.size());
  std::vector<bool> listed(entries.size(), false);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    jobs[i] = {&entries[expected[i].entry], expected[i].digest.algorithm};
    listed[expected[i].entry] = true;
  }
  SumEach(package, jobs, threads, [&](std::size_t i, const Result<Digest>& digest) {
    if (!digest) {
      if (digest.error().code == ErrorCode::kCancelled) {
        check.cancelled = true;
        return false;
      }
      check.unreadable.push_back(digest.error());
    } else if (digest.value() == expected[i].digest) {
      ++check.matched;
    } else {
      check.differs.push_back(jobs[i].entry->name.str());
    }
    return true;
  });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!listed[i]) check.unlisted.push_back(entries[i].name.str());
  }
  return check;
} catch (const std::bad_alloc&) {
  return NoMemory(Subject::kNone, sums.string());
}

}  // namespace tzk::sum
