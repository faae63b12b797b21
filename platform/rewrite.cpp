#include "platform/rewrite.h"

namespace tzk::platform {

Rewrite::~Rewrite() { RollBack(); }

Rewrite::BeginResult Rewrite::Begin(const std::string& path, const std::string& tempPath) {
  RollBack();
  tempLeft_ = false;
  abandoned_ = false;
  flushed_ = false;
  path_ = path;
  tempPath_ = tempPath;
  // The move below refuses to replace anything, but on some systems a move of a file onto
  // itself succeeds, and the rewrite would then truncate the only copy.
  FileId unused;
  if (GetFileId(tempPath_, &unused)) return BeginResult::kTempInTheWay;
  if (!MoveNoReplace(path_, tempPath_)) {
    return LastError() == Error::kExists ? BeginResult::kTempInTheWay
                                         : BeginResult::kCannotMoveAside;
  }
  movedAside_ = true;
  BeginResult failure;
  Permissions old;
  if (!source_.Open(tempPath_, File::Mode::kRead) || !source_.GetPermissions(&old)) {
    failure = BeginResult::kCannotOpenSource;
  } else if (!OpenLike(target_, path_, File::Mode::kWrite, old)) {
    failure = BeginResult::kCannotOpenTarget;
  } else {
    return BeginResult::kOk;
  }
  return RollBack() ? failure : BeginResult::kRollBackFailed;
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
  if (!MoveReplace(tempPath_, path_)) return false;
  tempLeft_ = false;
  return true;
}

bool Rewrite::RollBack() {
  source_.Close();
  target_.Close();
  if (abandoned_) return false;
  if (!movedAside_) return true;
  movedAside_ = false;
  flushed_ = false;
  // A move that failed once may well succeed the next time.
  if (MoveReplace(tempPath_, path_) || MoveReplace(tempPath_, path_)) return true;
  // Given up: the copy stays whole under the temporary name, which is what the caller reports;
  // nothing moves it later behind the caller's back.
  abandoned_ = true;
  return false;
}

}  // namespace tzk::platform
