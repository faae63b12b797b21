#include "edit/in_place.h"

#include "common/error_from.h"

namespace tzk::rewrite {

using Begun = platform::Rewrite::BeginResult;
using Committed = platform::Rewrite::CommitResult;

Error OutcomeError(Begun result, const std::string& path, Staging staging) {
  const bool aside = staging == Staging::kAside;
  switch (result) {
    case Begun::kReadOnly:
      return MakeError(ErrorCode::kReadOnly, Subject::kPackage, path);
    case Begun::kTempInTheWay:
      return MakeError(ErrorCode::kInTheWay, Subject::kTemporary, kPackageTemp);
    case Begun::kCannotMoveAside:
      // The package could not be moved aside to the temporary copy; beside, not opened.
      return aside ? ErrorFrom(ErrorCode::kOpenError, Subject::kTemporary, kPackageTemp)
                   : ErrorFrom(ErrorCode::kOpenError, Subject::kPackage, path);
    case Begun::kCannotOpenSource:
      return aside ? ErrorFrom(ErrorCode::kOpenError, Subject::kTemporary, kPackageTemp)
                   : ErrorFrom(ErrorCode::kReadError, Subject::kPackage, path);
    case Begun::kCannotOpenTarget:
      return ErrorFrom(ErrorCode::kOpenError, Subject::kTarget, path);
    case Begun::kRollBackFailed:
      return MakeError(ErrorCode::kMoveBackFailed, Subject::kTemporary, kPackageTemp);
    case Begun::kOk:
    case Begun::kRefused:
      break;
  }
  return MakeError(ErrorCode::kOther, Subject::kPackage, path);
}

Error OutcomeError(Committed result, const std::string& path) {
  switch (result) {
    case Committed::kWriteFailed:
    case Committed::kNotFlushed:
      return ErrorFrom(ErrorCode::kWriteError, Subject::kTarget, path);
    case Committed::kChanged:
      return MakeError(ErrorCode::kChanged, Subject::kPackage, path);
    case Committed::kTempNotRemoved:
      // The new package is in place and whole; only the copy of the old one is left over, and
      // the note beside it tells recover so.
      return ErrorFrom(ErrorCode::kNotRemoved, Subject::kTemporary, kPackageTemp);
    case Committed::kNoteNotRemoved:
      return ErrorFrom(ErrorCode::kNotRemoved, Subject::kNote, platform::NoteNameFor(kPackageTemp));
    case Committed::kOldNotRemoved:
      // Called by CommitInPlace, which names the old package left beside the new one.
    case Committed::kOk:
      break;
  }
  return MakeError(ErrorCode::kOther, Subject::kPackage, path);
}

Result<void> BeginInPlace(platform::Rewrite& rewrite, const std::string& path, const FileSeen& seen,
                          Staging staging) {
  // A link at the package's path is refused before anything is made or moved: the edit would be
  // of the file it leads to, put in the link's place; the file itself is the one to name.
  platform::PathInfo info;
  if (platform::LookAt(path, &info) && info.kind == platform::PathKind::kLink) {
    return MakeError(ErrorCode::kLink, Subject::kPackage, path);
  }
  // Another run may have put a new package at `path` since its directory was read; it is
  // refused before anything is made or moved.
  Result<void> checked;
  const auto isTheOneRead = [&](platform::File& file) {
    checked = StillTheOne(file, seen, path);
    return static_cast<bool>(checked);
  };
  const Begun result = staging == Staging::kBeside
                           ? rewrite.BeginBeside(path, isTheOneRead)
                           : rewrite.Begin(path, kPackageTemp, isTheOneRead);
  if (result == Begun::kOk) return {};
  if (result == Begun::kRefused && !checked) return checked;
  return OutcomeError(result, path, staging);
}

Named SourceName(const std::string& path, Staging staging) {
  if (staging == Staging::kAside) return {kPackageTemp, Subject::kTemporary};
  return {path, Subject::kPackage};
}

Error RollBackInPlace(platform::Rewrite& rewrite, Error cause, const WarningCallback& warn) {
  if (rewrite.RollBack()) return cause;
  if (warn) warn(cause);
  // Aside, "tmp.tzk"; beside, the name the package was moved aside under for the new one.
  return MakeError(ErrorCode::kMoveBackFailed, Subject::kTemporary, rewrite.keptPath());
}

Result<void> CommitInPlace(platform::Rewrite& rewrite, const std::string& path,
                           const WarningCallback& warn) {
  const Committed result = rewrite.Commit();
  if (result == Committed::kOk) return {};
  if (result == Committed::kWriteFailed || result == Committed::kChanged) {
    return RollBackInPlace(rewrite, OutcomeError(result, path), warn);
  }
  if (!warn) return {};
  if (result == Committed::kOldNotRemoved) {
    warn(ErrorFrom(ErrorCode::kNotRemoved, Subject::kTemporary, rewrite.keptPath()));
  } else {
    warn(OutcomeError(result, path));
  }
  return {};
}

}  // namespace tzk::rewrite
