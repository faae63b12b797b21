/*
 * Counts a rewrite's progress for a callback that may cancel it, and reopens a newly written
 * package, handing the open file over only when it matches what was recorded of it.
 */
#include "package/rewrite_core.h"

#include <algorithm>

namespace tzk::rewrite {

void Tally::SetTotals(int resources, std::int64_t bytes) {
  state_.resourcesTotal = resources;
  state_.bytesTotal = bytes;
}

Status Tally::Done(std::int64_t bytes) {
  if (!callback_) return {};
  ++state_.resourcesDone;
  state_.bytesDone += bytes;
  // A replacement file that grew meanwhile must not show more done than expected.
  state_.resourcesTotal = std::max(state_.resourcesTotal, state_.resourcesDone);
  state_.bytesTotal = std::max(state_.bytesTotal, state_.bytesDone);
  if (callback_(state_)) return {};
  return Refuse(ErrorCode::kCancelled, Subject::kNone, {});
}

Status HoldNewFile(const std::string& path, Rewritten* done) {
  platform::File file;
  if (!file.Open(path, platform::File::Mode::kRead)) {
    return Fail(ErrorCode::kOpenError, Subject::kTarget, path);
  }
  FileSeen now;
  if (!Look(file, &now)) return Fail(ErrorCode::kReadError, Subject::kTarget, path);
  // The caller must have filled done->seen before the call; done->file is assigned only after the
  // match, so a failure leaves it as it was.
  if (!(now == done->seen)) return Refuse(ErrorCode::kChanged, Subject::kTarget, path);
  done->file = std::move(file);
  return {};
}

}  // namespace tzk::rewrite
