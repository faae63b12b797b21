/*
 * Copies byte ranges between open files, with DataCopier holding one range back: Start records it,
 * and the next Start, Flush or Settle copies it and reports its error.
 */
#include "package/data_copy.h"

namespace tzk::rewrite {

Status CopyData(platform::File& from, const Named& fromName, std::int64_t offset, std::int64_t size,
                platform::File& to, const Named& toName) {
  switch (platform::CopyRange(from, offset, size, to)) {
    case platform::CopyResult::kOk:
      return {};
    case platform::CopyResult::kReadFailed:
      return Fail(ErrorCode::kReadError, fromName.subject, fromName.path);
    case platform::CopyResult::kWriteFailed:
      break;
  }
  return Fail(ErrorCode::kWriteError, toName.subject, toName.path);
}

Status DataCopier::Start(platform::File& from, const Named& fromName, std::int64_t offset,
                         std::int64_t size) {
  Status flushed = Flush();
  if (!flushed.ok()) return flushed;
  // Only pointers are kept, so `from` and `fromName` must outlive the flush of this range.
  from_ = &from;
  fromName_ = &fromName;
  offset_ = offset;
  size_ = size;
  return {};
}

Status DataCopier::Flush() {
  if (from_ == nullptr) return {};
  platform::File& from = *from_;
  // Cleared before the copy, so a later Flush does not repeat a range that failed.
  from_ = nullptr;
  return CopyData(from, *fromName_, offset_, size_, to_, toName_);
}

Failure DataCopier::Settle(Failure failure) {
  Status flushed = Flush();
  // The held range was started before `failure` was handed in, so its own error takes precedence.
  return flushed.ok() ? std::move(failure) : flushed.failure();
}

}  // namespace tzk::rewrite
