// The operating system as the platform layer meets it: one call per primitive operation on
// paths, open files and held directories. The free functions of fs.h and dir.h and the methods
// of File and Dir do what they promise by composing these calls, so that a program can put an
// Env of its own under all of them: one that fails a chosen call, one that keeps its files in
// memory, one that records what was asked.
//
// The system's Env (posix.cpp, win32.cpp) is in use until a program installs another with
// UseEnv. A File or a Dir keeps the Env it was opened with for its life, and a file or directory
// opened through a Dir keeps the Dir's: installing another Env affects what is opened from then
// on, never what is already open, so that reads on other threads go on where they began.
//
// Every call reports failure through its result, with LastError() saying why (see fs.h), as the
// function of fs.h or dir.h it serves documents. Reading one file from several threads at once
// calls ReadAt concurrently on one handle: an Env must allow it. The Env in use is looked up
// without a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dir.h"
#include "platform/fs.h"

namespace tzk::platform {

// Where a link leads, as FollowIn found it: LinkTarget (dir.h) with the handle of its directory,
// which the caller closes.
struct FollowedLink {
  NodeKind kind = NodeKind::kOther;
  DirHandle dir;
  std::string name;
  std::vector<FileId> below;
  bool trusted = true;
};

class Env {
 public:
  Env() = default;
  virtual ~Env();
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  // The system's own, which lives as long as the process.
  static Env& Default();
  // The one installed by UseEnv, else Default().
  static Env& Current();

  // Paths (fs.h).
  virtual bool ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) = 0;
  virtual bool GetFileId(const std::string& path, FileId* id) = 0;
  virtual bool GetPermissions(const std::string& path, Permissions* permissions) = 0;
  virtual bool LookAt(const std::string& path, PathInfo* info) = 0;
  virtual bool CreateDirectory(const std::string& path) = 0;
  virtual bool RemoveFile(const std::string& path) = 0;
  virtual bool MoveNoReplace(const std::string& from, const std::string& to) = 0;
  virtual bool MoveReplace(const std::string& from, const std::string& to) = 0;
  virtual bool SyncDirectoryOf(const std::string& path) = 0;
  // See ProcessEnded in dir.h: false also when the answer is not known.
  virtual bool ProcessEnded(std::uint64_t pid) = 0;

  // Open files (File of fs.h). Open fills `file` only when it succeeds. Cancelling is checked by
  // File before it calls Read, ReadAt, Write, Sync and CopyFrom.
  virtual bool Open(const std::string& path, File::Mode mode, std::uint32_t createBits,
                    FileHandle* file) = 0;
  // A handle of its own on the process's standard output, for writing.
  virtual bool OpenStandardOutput(FileHandle* file) = 0;
  virtual bool Read(const FileHandle& file, void* buffer, std::size_t size) = 0;
  virtual bool ReadAt(const FileHandle& file, std::int64_t offset, void* buffer, std::size_t size,
                      std::size_t* got) = 0;
  virtual bool Write(const FileHandle& file, const void* data, std::size_t size) = 0;
  // Whether CopyFrom can move bytes between two open files at all. Where it cannot, File's
  // CopyFrom is a copy of 0 bytes that calls nothing.
  virtual bool CopiesBetweenFiles() const { return false; }
  virtual CopyResult CopyFrom(const FileHandle& from, std::int64_t fromOffset, const FileHandle& to,
                              std::size_t size, std::size_t* copied);
  virtual bool Seek(const FileHandle& file, std::int64_t position) = 0;
  virtual bool Size(const FileHandle& file, std::int64_t* size) = 0;
  virtual bool Id(const FileHandle& file, FileId* id) = 0;
  virtual bool LinkCount(const FileHandle& file, std::uint64_t* links) = 0;
  // See File::LinkAs: kUnsupported where the system cannot, without calling anything.
  virtual bool LinkAs(const FileHandle& file, const std::string& path);
  virtual bool GetPermissions(const FileHandle& file, Permissions* permissions) = 0;
  virtual bool SetPermissions(const FileHandle& file, const Permissions& permissions) = 0;
  virtual bool IsReadOnly(const FileHandle& file, const std::string& path, bool* readOnly) = 0;
  virtual bool Sync(const FileHandle& file) = 0;
  virtual bool Truncate(const FileHandle& file, std::int64_t size) = 0;
  virtual bool TryLock(const FileHandle& file, bool* taken) = 0;
  // Closes `file`, reporting what the system says; the handle is gone whatever happens.
  virtual bool Close(const FileHandle& file) = 0;
  // Closes `file` without a word, as a File does that is dropped or opened anew.
  virtual void Release(const FileHandle& file) = 0;

  // Held directories (Dir of dir.h). The open calls fill `dir` only when they succeed, its path
  // included.
  virtual bool OpenDirectory(const std::string& path, DirHandle* dir) = 0;
  // Makes the directory `name` in `parent` where nothing stands there; something there already
  // is no failure, and `*made` says which it was.
  virtual bool CreateDirectoryIn(const DirHandle& parent, const std::string& name, bool* made) = 0;
  virtual bool OpenDirectoryIn(const DirHandle& parent, const std::string& name,
                               DirHandle* dir) = 0;
  // Closes without a word: a directory holds nothing to flush.
  virtual void CloseDirectory(const DirHandle& dir) = 0;
  virtual bool CreateFileIn(const DirHandle& dir, const std::string& name, std::uint32_t createBits,
                            FileHandle* file) = 0;
  // Whether files without a name can be made and named at all. Where they cannot, Dir's
  // CreateUnnamed and Name fail with kUnsupported and call nothing.
  virtual bool MakesUnnamedFiles() const { return false; }
  virtual bool CreateUnnamedIn(const DirHandle& dir, std::uint32_t createBits, FileHandle* file);
  // Learns of a write error the system held back, as closing `file` would, leaving it open.
  virtual bool CheckWrites(const FileHandle& file);
  // Gives the unnamed `file` the name `name` in `dir`, only where nothing stands; it stays open.
  virtual bool NameIn(const DirHandle& dir, const FileHandle& file, const std::string& name);
  virtual bool Examine(const DirHandle& dir, const std::string& name, Node* node) = 0;
  virtual bool MoveReplaceIn(const DirHandle& dir, const std::string& from,
                             const std::string& to) = 0;
  virtual bool MoveNoReplaceIn(const DirHandle& dir, const std::string& from,
                               const std::string& to) = 0;
  virtual bool RemoveIn(const DirHandle& dir, const std::string& name) = 0;
  virtual bool ListIn(const DirHandle& dir, std::vector<std::string>* names) = 0;

  // A walk's (the calls of Dir marked so). FollowIn fills `link` only when it succeeds.
  virtual bool ListEntriesIn(const DirHandle& dir, std::vector<DirEntry>* entries) = 0;
  virtual bool OpenListedIn(const DirHandle& parent, const std::string& name, DirHandle* dir) = 0;
  virtual bool OpenFileIn(const DirHandle& dir, const std::string& name, FileHandle* file) = 0;
  virtual bool DirectoryId(const DirHandle& dir, FileId* id) = 0;
  virtual bool FollowIn(const DirHandle& dir, const std::string& name, FollowedLink* link) = 0;
};

// Installs `env` for everything opened or asked from now on, process-wide (nullptr: the system's
// again), and returns the one in use before. `env` must outlive every File and Dir opened while
// it is installed. Install it before other threads use the platform, or know that they are done
// with it: the switch itself is safe, but a call already under way finishes where it began.
Env* UseEnv(Env* env);

}  // namespace tzk::platform
