#include "edit/engine.h"

namespace tzk::rewrite {

Status Tally::Told(std::int64_t bytes) {
  if (tracker_.Done(bytes)) return {};
  return Refuse(ErrorCode::kCancelled, Subject::kNone, {});
}

Status HoldNewFile(const std::string& at, const std::string& path, Rewritten* done) {
  platform::File file;
  if (!file.Open(at, platform::File::Mode::kRead)) {
    return Fail(ErrorCode::kOpenError, Subject::kTarget, path);
  }
  FileSeen now;
  if (!Look(file, &now)) return Fail(ErrorCode::kReadError, Subject::kTarget, path);
  if (!(now == done->seen)) return Refuse(ErrorCode::kChanged, Subject::kTarget, path);
  done->file = std::move(file);
  return {};
}

}  // namespace tzk::rewrite
