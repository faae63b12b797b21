/*
 * Writes a file's new contents under a temporary name beside the target, which keeps its old
 * contents until the last step. Create opens the temporary, Flush closes it, and Commit flushes
 * and then moves it over the target. Discard, which the destructor also runs, removes a temporary
 * that was never committed.
 */
#include "platform/staged_file.h"

namespace tzk::platform {

StagedFile::~StagedFile() { Discard(); }

bool StagedFile::Create(const std::string& path, const Permissions* newLike) {
  Discard();
  path_ = path;
  replaces_ = GetFileId(path_, &existing_);
  // The file that takes the place of another is no more open to others than that one was.
  Permissions old;
  if (replaces_ && !GetPermissions(path_, &old)) return false;
  const std::string base = path_ + ".part" + std::to_string(ProcessId());
  for (int attempt = 0; attempt < 100; ++attempt) {
    // For pid 42 the first try is path.part42, then path.part42-1, up to -99; only a name already
    // taken leads to another try.
    tempPath_ = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    const std::uint32_t bits = newLike != nullptr ? newLike->bits & 0777 : File::kDefaultBits;
    const bool created = replaces_ ? OpenLike(file_, tempPath_, File::Mode::kCreateNew, old)
                                   : file_.Open(tempPath_, File::Mode::kCreateNew, bits);
    if (created) {
      pending_ = true;
      return true;
    }
    if (LastError() != Error::kExists) return false;
  }
  return false;
}

bool StagedFile::Replaces(FileId* existing) const {
  if (replaces_) *existing = existing_;
  return replaces_;
}

bool StagedFile::Flush(bool sync) {
  if (!pending_) return false;
  // Already closed: a later Commit goes straight to the move, whatever its own sync says.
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
  return true;
}

void StagedFile::Discard() {
  file_.Close();
  if (pending_) RemoveFile(tempPath_);
  pending_ = false;
  flushed_ = false;
}

}  // namespace tzk::platform
