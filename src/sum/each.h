// Many resources summed on a pool of threads, their digests handed on in the order they were
// asked for.
#pragma once

#include <tzk/package.h>
#include <tzk/sum.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace tzk::sum {

struct SumJob {
  const Entry* entry = nullptr;
  SumAlgorithm algorithm = SumAlgorithm::kSha256;
};

// Sums each of `jobs`, resources of `package`, on `threads` threads (at most 1: on this one),
// and calls `done` with the index of each and its Sum, in the order of `jobs` whatever order
// they finish in, on this thread. A few resources ahead of the one handed on are summed at a
// time, each through a buffer of at most kSumBlock: the memory taken does not grow with the
// number of resources. When `done` returns false, no further resource is started, and SumEach
// returns once those under way have ended.
void SumEach(const Package& package, const std::vector<SumJob>& jobs, int threads,
             const std::function<bool(std::size_t index, const Result<Digest>& digest)>& done);

}  // namespace tzk::sum
