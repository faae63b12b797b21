#include "edit/data_copy.h"

#include <optional>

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

Status WriteContents(const Contents& contents, const std::string& name, platform::File& to,
                     const Named& toName) {
  std::int64_t written = 0;
  std::optional<Failure> failed;
  const ContentSink sink = [&](const char* data, std::size_t size) {
    if (failed) return false;
    if (static_cast<std::int64_t>(size) > contents.size - written) {
      failed = Refuse(ErrorCode::kChanged, Subject::kResourceFile, name, name);
      return false;
    }
    if (size > 0 && !to.Write(data, size)) {
      failed = Fail(ErrorCode::kWriteError, toName.subject, toName.path);
      return false;
    }
    written += static_cast<std::int64_t>(size);
    return true;
  };
  const Result<void> made = contents.write(sink);
  if (failed) return *failed;
  if (!made) return Failure{made.error()};
  if (written != contents.size)
    return Refuse(ErrorCode::kChanged, Subject::kResourceFile, name, name);
  return {};
}

Status DataCopier::Start(platform::File& from, const Named& fromName, std::int64_t offset,
                         std::int64_t size) {
  Status flushed = Flush();
  if (!flushed.ok()) return flushed;
  from_ = &from;
  fromName_ = &fromName;
  offset_ = offset;
  size_ = size;
  return {};
}

Status DataCopier::Flush() {
  if (from_ == nullptr) return {};
  platform::File& from = *from_;
  from_ = nullptr;
  return CopyData(from, *fromName_, offset_, size_, to_, toName_);
}

Failure DataCopier::Settle(Failure failure) {
  Status flushed = Flush();
  return flushed.ok() ? std::move(failure) : flushed.failure();
}

}  // namespace tzk::rewrite
