#include "sum/each.h"

#include <algorithm>
#include <new>
#include <optional>

#include "common/error_from.h"
#include "platform/pool.h"

namespace tzk::sum {

void SumEach(const Package& package, const std::vector<SumJob>& jobs, int threads,
             const std::function<bool(std::size_t index, const Result<Digest>& digest)>& done) {
  // A window of results, each task writing the slot of its own index: a few per thread keep
  // every thread busy while the oldest is handed on.
  const std::size_t window = static_cast<std::size_t>(std::max(threads, 1)) * 4;
  std::vector<std::optional<Result<Digest>>> slots(window);
  platform::WorkPool pool(threads > 1 ? threads : 0);
  std::size_t submitted = 0;
  for (std::size_t next = 0; next < jobs.size(); ++next) {
    for (; submitted < jobs.size() && submitted < next + window; ++submitted) {
      // A fresh pool: each task's ticket is its index.
      pool.Submit([&, index = submitted](int) {
        const Entry& entry = *jobs[index].entry;
        try {
          slots[index % window] = Sum(package, entry, jobs[index].algorithm);
        } catch (const std::bad_alloc&) {
          slots[index % window] = Result<Digest>(NoMemory(Subject::kPackage, {}));
        }
      });
    }
    std::optional<Result<Digest>>& slot = slots[next % window];
    if (!pool.Wait(next) || !slot) {
      slot = Result<Digest>(MakeError(ErrorCode::kCancelled, Subject::kPackage,
                                      package.path().string(), jobs[next].entry->name.str()));
    }
    const bool goOn = done(next, *slot);
    slot.reset();
    if (!goOn) return;  // the pool drops what is queued and waits for what runs
  }
}

}  // namespace tzk::sum
