/*
 * Appends bytes to an open file, either a range of another file or whatever a contents callback
 * produces. DataCopier keeps one pending range, which reaches CopyData only through Flush, so a
 * caller must end with Flush or Settle.
 */
#include "edit/data_copy.h"

#include <optional>

#include "common/error_from.h"

namespace tzk::rewrite {

Result<void> CopyData(platform::File& from, const Named& fromName, std::int64_t offset,
                      std::int64_t size, platform::File& to, const Named& toName) {
  switch (platform::CopyRange(from, offset, size, to)) {
    case platform::CopyResult::kOk:
      return {};
    case platform::CopyResult::kReadFailed:
      return ErrorFrom(ErrorCode::kReadError, fromName.subject, fromName.path);
    case platform::CopyResult::kWriteFailed:
      break;
  }
  return ErrorFrom(ErrorCode::kWriteError, toName.subject, toName.path);
}

Result<void> WriteContents(const Contents& contents, const std::string& name, platform::File& to,
                           const Named& toName) {
  std::int64_t written = 0;
  std::optional<Error> failed;
  const ContentSink sink = [&](const char* data, std::size_t size) {
    // Keeps the first failure and writes nothing more, even if the contents ignore a false return.
    if (failed) return false;
    // Checked before writing: with size 10 and 8 written, a piece of 3 exceeds the remaining 2 and
    // is refused whole.
    if (static_cast<std::int64_t>(size) > contents.size - written) {
      failed = MakeError(ErrorCode::kChanged, Subject::kResourceFile, name, name);
      return false;
    }
    if (size > 0 && !to.Write(data, size)) {
      failed = ErrorFrom(ErrorCode::kWriteError, toName.subject, toName.path);
      return false;
    }
    written += static_cast<std::int64_t>(size);
    return true;
  };
  const Result<void> made = contents.write(sink);
  // Comes before `made`, which may only echo the sink's refusal.
  if (failed) return *failed;
  if (!made) return made.error();
  // Only a shortfall gets here; the sink refuses any excess.
  if (written != contents.size)
    return MakeError(ErrorCode::kChanged, Subject::kResourceFile, name, name);
  return {};
}

Result<void> DataCopier::Start(platform::File& from, const Named& fromName, std::int64_t offset,
                               std::int64_t size) {
  Result<void> flushed = Flush();
  if (!flushed) return flushed;
  from_ = &from;
  fromName_ = &fromName;
  offset_ = offset;
  size_ = size;
  return {};
}

Result<void> DataCopier::Flush() {
  if (from_ == nullptr) return {};
  platform::File& from = *from_;
  // Cleared before copying, so a failed range is not copied again by a later Flush or Settle.
  from_ = nullptr;
  return CopyData(from, *fromName_, offset_, size_, to_, toName_);
}

Error DataCopier::Settle(Error failure) {
  Result<void> flushed = Flush();
  return flushed ? std::move(failure) : flushed.error();
}

}  // namespace tzk::rewrite
