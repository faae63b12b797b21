#include "edit/in_place.h"

namespace tzk::rewrite {

using Begun = platform::Rewrite::BeginResult;
using Committed = platform::Rewrite::CommitResult;

Failure OutcomeFailure(Begun result, const std::string& path, Staging staging) {
  const bool aside = staging == Staging::kAside;
  switch (result) {
    case Begun::kReadOnly:
      return Refuse(ErrorCode::kReadOnly, Subject::kPackage, path);
    case Begun::kTempInTheWay:
      return Refuse(ErrorCode::kInTheWay, Subject::kTemporary, kPackageTemp);
    case Begun::kCannotMoveAside:
      // The package could not be moved aside to the temporary copy; beside, not opened.
      return aside ? Fail(ErrorCode::kOpenError, Subject::kTemporary, kPackageTemp)
                   : Fail(ErrorCode::kOpenError, Subject::kPackage, path);
    case Begun::kCannotOpenSource:
      return aside ? Fail(ErrorCode::kOpenError, Subject::kTemporary, kPackageTemp)
                   : Fail(ErrorCode::kReadError, Subject::kPackage, path);
    case Begun::kCannotOpenTarget:
      return Fail(ErrorCode::kOpenError, Subject::kTarget, path);
    case Begun::kRollBackFailed:
      return Refuse(ErrorCode::kMoveBackFailed, Subject::kTemporary, kPackageTemp);
    case Begun::kOk:
    case Begun::kRefused:
      break;
  }
  return Refuse(ErrorCode::kOther, Subject::kPackage, path);
}

Failure OutcomeFailure(Committed result, const std::string& path) {
  switch (result) {
    case Committed::kWriteFailed:
    case Committed::kNotFlushed:
      return Fail(ErrorCode::kWriteError, Subject::kTarget, path);
    case Committed::kChanged:
      return Refuse(ErrorCode::kChanged, Subject::kPackage, path);
    case Committed::kTempNotRemoved:
      // The new package is in place and whole; only the copy of the old one is left over, and
      // the note beside it tells recover so.
      return Fail(ErrorCode::kNotRemoved, Subject::kTemporary, kPackageTemp);
    case Committed::kNoteNotRemoved:
      return Fail(ErrorCode::kNotRemoved, Subject::kNote, platform::NoteNameFor(kPackageTemp));
    case Committed::kOldNotRemoved:
      // Called by CommitInPlace, which names the old package left beside the new one.
    case Committed::kOk:
      break;
  }
  return Refuse(ErrorCode::kOther, Subject::kPackage, path);
}

Status BeginInPlace(platform::Rewrite& rewrite, const std::string& path, const FileSeen& seen,
                    Staging staging) {
  // Another run may have put a new package at `path` since its directory was read; it is
  // refused before anything is made or moved.
  Status checked;
  const auto isTheOneRead = [&](platform::File& file) {
    checked = StillTheOne(file, seen, path);
    return checked.ok();
  };
  const Begun result = staging == Staging::kBeside
                           ? rewrite.BeginBeside(path, isTheOneRead)
                           : rewrite.Begin(path, kPackageTemp, isTheOneRead);
  if (result == Begun::kOk) return {};
  if (result == Begun::kRefused && !checked.ok()) return checked;
  return OutcomeFailure(result, path, staging);
}

Named SourceName(const std::string& path, Staging staging) {
  if (staging == Staging::kAside) return {kPackageTemp, Subject::kTemporary};
  return {path, Subject::kPackage};
}

Failure RollBackInPlace(platform::Rewrite& rewrite, Failure cause, const FailureSink& warn) {
  if (rewrite.RollBack()) return cause;
  if (warn) warn(cause);
  // Aside, "tmp.tzk"; beside, the name the package was moved aside under for the new one.
  return Refuse(ErrorCode::kMoveBackFailed, Subject::kTemporary, rewrite.keptPath());
}

Status CommitInPlace(platform::Rewrite& rewrite, const std::string& path, const FailureSink& warn) {
  const Committed result = rewrite.Commit();
  if (result == Committed::kOk) return {};
  if (result == Committed::kWriteFailed || result == Committed::kChanged) {
    return RollBackInPlace(rewrite, OutcomeFailure(result, path), warn);
  }
  if (!warn) return {};
  if (result == Committed::kOldNotRemoved) {
    warn(Fail(ErrorCode::kNotRemoved, Subject::kTemporary, rewrite.keptPath()));
  } else {
    warn(OutcomeFailure(result, path));
  }
  return {};
}

}  // namespace tzk::rewrite
