/*
 * Holds the steps that package rewrites share: refusing overlapping paths, checking that the
 * package is still the one read, moving it aside and back, and copying data. A rewrite in place
 * starts with BeginInPlace and ends in CommitInPlace or, after a failure on the way, in
 * RollBackInPlace. Between them data goes through CopyData, directly or gathered into runs by
 * DataCopier, whose last run reaches the target only when Flush is called.
 */
#include "package/rewrite_support.h"

#include "package/format.h"
#include "package/messages.h"
#include "platform/output.h"

using tzk::platform::Print;

namespace tzk::rewrite {

namespace {
constexpr const char* kTempInTheWay =
    "TZK: A temporary file from another run is in the way, nothing was changed: %s\n";
constexpr const char* kBothReadAndWritten = messages::kBothReadAndWritten;
constexpr const char* kNotMovedBack =
    "TZK: Error: the package could not be moved back, it is kept whole as: %s\n";
constexpr const char* kTempNotRemoved = "TZK: Warning: Could not delete temporary file: %s\n";
constexpr const char* kReadOnly = "TZK: The package file is read-only, nothing was changed: %s\n";
}  // namespace

// Two read paths may name the same file; a written one may match neither a read path nor an
// earlier written one. With written {a, b, a}, the clash is found at i = 2, j = 0.
bool RefuseOverlap(const std::vector<std::string>& read, const std::vector<std::string>& written) {
  for (std::size_t i = 0; i < written.size(); ++i) {
    bool clash = false;
    for (const std::string& r : read) clash = clash || SameFile(written[i], r);
    for (std::size_t j = 0; j < i; ++j) clash = clash || SameFile(written[i], written[j]);
    if (clash) {
      Print(kBothReadAndWritten, written[i].c_str());
      return true;
    }
  }
  return false;
}

bool See(platform::File& file, PackageFileSeen* seen) {
  platform::FileId id;
  std::int64_t size = 0;
  if (!file.Id(&id) || !file.Size(&size)) return false;
  *seen = PackageFileSeen{id.volume, id.index, size};
  return true;
}

bool StillSeen(platform::File& file, const PackageFileSeen& seen, const std::string& path) {
  PackageFileSeen now;
  if (!See(file, &now)) {
    Print(kReadSourceError, path.c_str());
    return false;
  }
  if (!(now == seen)) {
    Print(messages::kPackageChanged, path.c_str());
    return false;
  }
  return true;
}

bool BeginInPlace(platform::Rewrite& rewrite, const std::string& path,
                  const PackageFileSeen& seen) {
  using Result = platform::Rewrite::BeginResult;
  // Another run may have put a new package at `path` since this object read its directory; it
  // is refused before anything is moved.
  const auto isTheOneRead = [&](platform::File& file) { return StillSeen(file, seen, path); };
  switch (rewrite.Begin(path, kTempName, isTheOneRead)) {
    case Result::kOk:
      return true;
    case Result::kRefused:
      // StillSeen has already printed the reason, so a second message here would only repeat it.
      return false;
    case Result::kReadOnly:
      Print(kReadOnly, path.c_str());
      return false;
    case Result::kTempInTheWay:
      Print(kTempInTheWay, kTempName);
      return false;
    case Result::kCannotMoveAside:
    case Result::kCannotOpenSource:
      Print(kOpenSourceError, kTempName);
      return false;
    case Result::kCannotOpenTarget:
      Print(kOpenTargetError, path.c_str());
      return false;
    case Result::kRollBackFailed:
      Print(kNotMovedBack, kTempName);
      return false;
  }
  return false;
}

void RollBackInPlace(platform::Rewrite& rewrite) {
  if (!rewrite.RollBack()) Print(kNotMovedBack, kTempName);
}

bool CommitInPlace(platform::Rewrite& rewrite, const std::string& path) {
  switch (rewrite.Commit()) {
    case platform::Rewrite::CommitResult::kOk:
      return true;
    case platform::Rewrite::CommitResult::kTempNotRemoved:
      // The new package is in place and whole; only the copy of the old one is left over, and
      // the note beside it tells recover so.
      Print(kTempNotRemoved, kTempName);
      // A leftover file still counts as success: callers take over the new directory only on true,
      // and the new package is already at its path.
      return true;
    case platform::Rewrite::CommitResult::kNoteNotRemoved:
      Print(kTempNotRemoved, platform::NoteNameFor(kTempName).c_str());
      return true;
    case platform::Rewrite::CommitResult::kWriteFailed:
      Print(kWriteTargetError, path.c_str());
      // The rollback is done here, so callers return straight away on false and must not roll back
      // again.
      RollBackInPlace(rewrite);
      return false;
  }
  return false;
}

bool FitsPackage(std::int64_t position, std::int64_t size) {
  // Subtracting keeps a huge size from overflowing, as position + size could. It relies on
  // position being between 0 and kMaxOffset: at kMaxOffset - 10, a size of 10 fits and 11 does
  // not.
  return size >= 0 && size <= format::kMaxOffset - position;
}

bool CopyData(platform::File& from, const std::string& fromName, const char* readError,
              std::int64_t offset, std::int64_t size, platform::File& to, const std::string& toName,
              const char* writeError) {
  switch (platform::CopyRange(from, offset, size, to)) {
    case platform::CopyResult::kOk:
      return true;
    case platform::CopyResult::kReadFailed:
      Print(readError, fromName.c_str());
      return false;
    case platform::CopyResult::kWriteFailed:
      Print(writeError, toName.c_str());
      return false;
  }
  return false;
}

bool DataCopier::Add(platform::File& from, const std::string& fromName, const char* readError,
                     std::int64_t offset, std::int64_t size) {
  // A range that continues the waiting one only lengthens it: 50 bytes at 100, then 20 at 150,
  // become one run of 70 at 100. A range at 200 would first flush that run, so false here tells of
  // earlier data, not of this range.
  if (from_ == &from && offset == offset_ + size_) {
    size_ += size;
    return true;
  }
  if (!Flush()) return false;
  from_ = &from;
  // Only the address is kept, so the name and the file must outlive the wait until the next Flush.
  fromName_ = &fromName;
  readError_ = readError;
  offset_ = offset;
  size_ = size;
  return true;
}

bool DataCopier::Flush() {
  if (from_ == nullptr) return true;
  platform::File& from = *from_;
  // Cleared before copying, so a run that failed is neither tried nor reported twice: a later
  // Flush, as in a caller's failure path, finds nothing waiting and returns true.
  from_ = nullptr;
  return CopyData(from, *fromName_, readError_, offset_, size_, to_, toName_, writeError_);
}

}  // namespace tzk::rewrite
