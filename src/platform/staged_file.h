// A new file written under a temporary name beside its path, which takes the place of whatever
// stands at the path only when it is whole. Until then an earlier file at the path stays as it
// was, and a staged file that is never committed is removed.
#pragma once

#include <string>

#include "platform/fs.h"

namespace tzk::platform {

class StagedFile {
 public:
  StagedFile() = default;
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the temporary file beside `path`, under a name no other file has and nobody can
  // guess. A file that replaces a regular file gets that one's permissions; a new one, or one
  // that replaces a link or anything else, the permission bits of `newLike` when given (less the
  // process's mask, as any new file), else the default ones. With `newLike` (the permissions of
  // the package whose bytes the file holds), a file it replaces lends its owner and group only
  // where they are the package's, and no bits the package does not have; one of another owner
  // lends nothing, and the file is made as a new one.
  bool Create(const std::string& path, const Permissions* newLike = nullptr);
  File& file() { return file_; }
  // Whether a file stood at the path when Create was called, and its identity.
  bool Replaces(FileId* existing) const;

  // Closes the file; with `sync`, flushes it to stable storage first. Until Commit the path is
  // untouched. On failure the temporary file is removed.
  bool Flush(bool sync);
  // Flushes when that has not been done, then moves the file over the path (with `sync`, then
  // flushes the directory too). On failure the temporary file is removed and the path is
  // untouched.
  bool Commit(bool sync);
  // Removes the temporary file; the path is untouched.
  void Discard();

 private:
  // A new file at `path` for one like `like`: its bits, the group's only for like's group.
  bool OpenNew(const std::string& path, const Permissions& like);
  std::string path_;
  std::string tempPath_;
  File file_;
  FileId existing_;
  bool replaces_ = false;
  bool pending_ = false;
  bool flushed_ = false;
};

}  // namespace tzk::platform
