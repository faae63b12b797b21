#include "platform/staged_file.h"

namespace tzk::platform {

StagedFile::~StagedFile() { Discard(); }

bool StagedFile::Create(const std::string& path, const Permissions* newLike) {
  Discard();
  path_ = path;
  // What stands at the path is looked at as itself: a link there is replaced by the new file,
  // never written through, and lends it nothing of what it leads to.
  PathInfo at;
  if (!LookAt(path_, &at)) return false;
  replaces_ = at.kind != PathKind::kMissing;
  existing_ = at.id;
  // The file that takes the place of a regular file is no more open to others than that one
  // was, and keeps its owner where this process may give it. One that holds a package's bytes
  // (`newLike`) keeps them only where that file was the package owner's, and is no more open
  // than the package either: over another owner's file it is made as a new one, never handed
  // to them.
  bool keepsOld = at.kind == PathKind::kRegular;
  Permissions old = at.permissions;
  if (keepsOld && newLike != nullptr) {
    keepsOld = old.owner == newLike->owner;
    old.bits &= (newLike->bits & 0777) | ~std::uint32_t{0777};
    if (old.group != newLike->group) old.bits &= ~std::uint32_t{070};
  }
  const std::uint32_t bits = newLike != nullptr ? newLike->bits & 0777 : File::kDefaultBits;
  for (int attempt = 0; attempt < 10; ++attempt) {
    tempPath_ = StagedNameFor(path_);
    const bool created = keepsOld ? OpenLike(file_, tempPath_, File::Mode::kCreateNew, old)
                         : newLike != nullptr ? OpenNew(tempPath_, *newLike)
                                              : file_.Open(tempPath_, File::Mode::kCreateNew, bits);
    if (created) {
      pending_ = true;
      return true;
    }
    if (LastError() != Error::kExists) return false;
  }
  return false;
}

bool StagedFile::OpenNew(const std::string& path, const Permissions& like) {
  // Created without the group's bits: the file's group is this process's, or its directory's,
  // which need not be the one that `like` grants them to. They follow, as far as the process's
  // mask lets them, once the file has that group, where this process may give it; where not, or
  // where the mask cannot be learnt, they stay off.
  const std::uint32_t bits = like.bits & 0777;
  if (!file_.Open(path, File::Mode::kCreateNew, bits & ~std::uint32_t{070})) return false;
  std::uint32_t mask = 0;
  if ((bits & 070) == 0 || !CreationMask(&mask) || (bits & 070 & ~mask) == 0) return true;
  Permissions made;
  if (file_.GetPermissions(&made)) {
    Permissions wanted = made;
    wanted.group = like.group;
    wanted.bits = made.bits | (bits & 070 & ~mask);
    if (file_.SetPermissions(wanted)) return true;
  }
  const Error why = LastError();
  const int code = LastSystemCode();
  file_.Close();
  RemoveFile(path);
  SetLastSystemError(why, code);
  return false;
}

bool StagedFile::Replaces(FileId* existing) const {
  if (replaces_) *existing = existing_;
  return replaces_;
}

bool StagedFile::Flush(bool sync) {
  if (!pending_) return false;
  if (flushed_) return true;
  if ((sync && !file_.Sync()) || !file_.Close()) {
    Discard();
    return false;
  }
  flushed_ = true;
  return true;
}

bool StagedFile::Commit(bool sync) {
  if (!Flush(sync)) return false;
  if (!MoveReplace(tempPath_, path_)) {
    Discard();
    return false;
  }
  pending_ = false;
  // A file flushed to stable storage is there after a power cut once its directory says so. The
  // file has taken its place whatever the flush says: that is what the caller is told.
  if (sync) SyncDirectoryOf(path_);
  return true;
}

void StagedFile::Discard() {
  file_.Close();
  if (pending_) RemoveFile(tempPath_);
  pending_ = false;
  flushed_ = false;
}

}  // namespace tzk::platform
