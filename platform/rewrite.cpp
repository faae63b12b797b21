#include "platform/rewrite.h"

namespace tzk::platform {

Rewrite::~Rewrite() { RollBack(); }

Rewrite::BeginResult Rewrite::Begin(const std::string& path, const std::string& tempPath,
                                    const Check& check) {
  RollBack();
  tempLeft_ = false;
  abandoned_ = false;
  flushed_ = false;
  madeTarget_ = false;
  path_ = path;
  tempPath_ = tempPath;
  // The move below refuses to replace anything, but on some systems a move of a file onto
  // itself succeeds, and the rewrite would then truncate the only copy.
  PathInfo temp;
  if (!LookAt(tempPath_, &temp)) return BeginResult::kCannotMoveAside;
  if (temp.kind != PathKind::kMissing) return BeginResult::kTempInTheWay;
  // Held before anything moves: whatever is done at the path from now on, the bytes, the
  // permissions and the identity the caller checks are those of this file.
  Permissions old;
  if (!source_.Open(path_, File::Mode::kRead)) return BeginResult::kCannotMoveAside;
  bool readOnly = false;
  if (!source_.GetPermissions(&old) || !source_.IsReadOnly(path_, &readOnly)) {
    source_.Close();
    return BeginResult::kCannotOpenSource;
  }
  // Marked to be kept as it is: a rewrite in place would replace it all the same.
  if (readOnly) {
    source_.Close();
    return BeginResult::kReadOnly;
  }
  if (check && !check(source_)) {
    source_.Close();
    return BeginResult::kRefused;
  }
  if (!MoveNoReplace(path_, tempPath_)) {
    source_.Close();
    return LastError() == Error::kExists ? BeginResult::kTempInTheWay
                                         : BeginResult::kCannotMoveAside;
  }
  movedAside_ = true;
  if (OpenLike(target_, path_, File::Mode::kCreateNew, old)) {
    if (target_.Id(&made_)) {
      madeTarget_ = true;
      return BeginResult::kOk;
    }
    // Created a moment ago and empty, but no longer to be told apart from another file: it goes.
    target_.Close();
    RemoveFile(path_);
  }
  return RollBack() ? BeginResult::kCannotOpenTarget : BeginResult::kRollBackFailed;
}

bool Rewrite::Flush() {
  if (!movedAside_) return false;
  if (flushed_) return true;
  if (!target_.Sync() || !target_.Close()) return false;
  flushed_ = true;
  return true;
}

Rewrite::CommitResult Rewrite::Commit() {
  if (!Flush()) return CommitResult::kWriteFailed;
  source_.Close();  // only read from: nothing of the new file depends on it
  movedAside_ = false;
  flushed_ = false;
  if (RemoveFile(tempPath_)) return CommitResult::kOk;
  tempLeft_ = true;
  return CommitResult::kTempNotRemoved;
}

bool Rewrite::Undo() {
  if (!tempLeft_) return true;
  if (!MoveBack()) return false;
  tempLeft_ = false;
  return true;
}

bool Rewrite::MoveBack() {
  PathInfo at;
  if (!LookAt(path_, &at)) return false;
  if (at.kind == PathKind::kMissing) return MoveNoReplace(tempPath_, path_);
  // This rewrite's own output is replaced; anything else that stands at the path now was put
  // there by someone else, and the copy stays whole under the temporary name instead.
  if (madeTarget_ && at.kind == PathKind::kRegular && at.id == made_) {
    return MoveReplace(tempPath_, path_);
  }
  SetLastError(Error::kExists);
  return false;
}

bool Rewrite::RollBack() {
  source_.Close();
  target_.Close();
  if (abandoned_) return false;
  if (!movedAside_) return true;
  movedAside_ = false;
  flushed_ = false;
  // A move that failed once may well succeed the next time; something else at the path will
  // still be there.
  if (MoveBack()) return true;
  if (LastError() != Error::kExists && MoveBack()) return true;
  // Given up: the copy stays whole under the temporary name, which is what the caller reports;
  // nothing moves it later behind the caller's back.
  abandoned_ = true;
  return false;
}

}  // namespace tzk::platform
