#include "build/read_ahead.h"

#include <algorithm>

#include "common/error_from.h"
#include "platform/system_error.h"

namespace tzk::build {

ReadAhead::ReadAhead(int jobs, std::int64_t gathered, const std::vector<platform::FileId>& excluded)
    : gathered_(gathered), excluded_(excluded), pool_(jobs) {
  limit_ = std::max(kAheadPerWorker * static_cast<std::size_t>(std::max(pool_.workers(), 1)),
                    2 * kBatch);
}

void ReadAhead::LeftOut(const Error& why) { items_.emplace_back().leftOut = why; }

void ReadAhead::Excluded(const walk::Exclusion& what) { items_.emplace_back().excluded = what; }

void ReadAhead::File(const std::string& relDir, const std::string& name,
                     const std::string& fullPath, const walk::Place& place) {
  AheadItem& item = items_.emplace_back();
  item.relDir = relDir;
  item.name = name;
  item.fullPath = fullPath;
  item.place = place;
  ++files_;
  pending_.push_back(&item);  // a deque keeps its elements where they are
  if (pending_.size() == kBatch) SubmitPending();
}

void ReadAhead::SubmitPending() {
  if (pending_.empty()) return;
  std::vector<AheadItem*> batch;
  batch.swap(pending_);
  for (AheadItem* item : batch) item->submitted = true;
  const std::size_t ticket = pool_.Submit([this, batch](int) {
    for (AheadItem* item : batch) Open(*item);
  });
  // Nobody waits for an item before the batch is queued, so the tickets are in place in time.
  for (AheadItem* item : batch) item->ticket = ticket;
}

AheadItem& ReadAhead::Front() {
  AheadItem& item = items_.front();
  if (!item.leftOut && !item.excluded) {
    if (!item.submitted) SubmitPending();
    pool_.Wait(item.ticket);
  }
  return item;
}

void ReadAhead::Pop() {
  if (!items_.front().leftOut && !items_.front().excluded) --files_;
  items_.pop_front();
}

// On a worker: what the writer does first with a file, up to reading a small one, each failure
// made into its Error here, where the system's reason is known. Memory that cannot be had for it
// fails the build when the writer comes to the file, as a failed read does: nothing is thrown
// out of a worker.
void ReadAhead::Open(AheadItem& item) const try {
  if (!item.place.Open(&item.file)) {
    item.openError = ErrorFrom(ErrorCode::kOpenError, Subject::kResourceFile, item.fullPath);
    return;
  }
  if (!item.file.Id(&item.id) || !item.file.SizeAtOpen(&item.size)) {
    item.statError = ErrorFrom(ErrorCode::kReadError, Subject::kResourceFile, item.fullPath);
    return;
  }
  if (item.size > gathered_) return;
  if (std::find(excluded_.begin(), excluded_.end(), item.id) != excluded_.end()) return;
  item.data.resize(static_cast<std::size_t>(item.size));
  item.read = true;
  std::size_t got = 0;
  if (item.size > 0 &&
      !(item.file.ReadAt(0, item.data.data(), item.data.size(), &got) &&
        (got == item.data.size() || platform::FailWith(platform::Error::kOther)))) {
    item.readError = ErrorFrom(ErrorCode::kReadError, Subject::kResourceFile, item.fullPath);
    return;
  }
  if (!item.file.Close()) {
    item.closeError = ErrorFrom(ErrorCode::kReadError, Subject::kResourceFile, item.fullPath);
  }
} catch (const std::bad_alloc&) {
  item.read = true;
  item.data.clear();
  item.readError = NoMemory(Subject::kResourceFile, item.fullPath);
}

}  // namespace tzk::build
