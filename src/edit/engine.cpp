/*
 * Turns a progress callback's stop into kCancelled, and reopens a newly written package for
 * reading after confirming its identity.
 */
#include "edit/engine.h"

#include "common/error_from.h"

namespace tzk::rewrite {

Result<void> Tally::Told(std::int64_t bytes) {
  if (tracker_.Done(bytes)) return {};
  return MakeError(ErrorCode::kCancelled, Subject::kNone, {});
}

Result<void> HoldNewFile(const std::string& at, const std::string& path, Rewritten* done) {
  platform::File file;
  if (!file.Open(at, platform::File::Mode::kRead)) {
    return ErrorFrom(ErrorCode::kOpenError, Subject::kTarget, path);
  }
  FileSeen now;
  if (!Look(file, &now)) return ErrorFrom(ErrorCode::kReadError, Subject::kTarget, path);
  // Compares with what the caller already recorded in `done->seen`; on a mismatch `done->file` is
  // left as it was.
  if (!(now == done->seen)) return MakeError(ErrorCode::kChanged, Subject::kTarget, path);
  done->file = std::move(file);
  return {};
}

}  // namespace tzk::rewrite
