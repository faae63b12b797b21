// The system's Env: posix.cpp and dir_posix.cpp, or win32.cpp and dir_win32.cpp, define it.
#pragma once

#include "platform/env.h"

namespace tzk::platform {

// Carries out the operations declared by Env on the running system, on three kinds of subject:
// paths, open files held by FileHandle, and open directories held by DirHandle. The class adds no
// fields of its own, so what must last from one call to the next travels in the handles the caller
// keeps. Results come back through pointers, while the bool tells whether the call worked.
// Directory calls take a handle and a name within it.
class SystemEnv final : public Env {
 public:
  bool ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) override;
  bool GetFileId(const std::string& path, FileId* id) override;
  bool GetPermissions(const std::string& path, Permissions* permissions) override;
  // Nothing standing at the path is an answer, not a failure: StagedFile::Create goes on when the
  // kind is kMissing and gives up only on false.
  bool LookAt(const std::string& path, PathInfo* info) override;
  bool CreateDirectory(const std::string& path) override;
  // Cleanup may overwrite the last error, so StagedFile::OpenNew saves it before closing and
  // removing, then restores it.
  bool RemoveFile(const std::string& path) override;
  bool MoveNoReplace(const std::string& from, const std::string& to) override;
  bool MoveReplace(const std::string& from, const std::string& to) override;
  // Comes after MoveReplace in StagedFile::Commit, since it is the new directory entry that has to
  // reach stable storage.
  bool SyncDirectoryOf(const std::string& path) override;
  bool ProcessEnded(std::uint64_t pid) override;

  bool Open(const std::string& path, File::Mode mode, std::uint32_t createBits,
            FileHandle* file) override;
  bool OpenStandardOutput(FileHandle* file) override;
  bool Read(const FileHandle& file, void* buffer, std::size_t size) override;
  // The count goes to `got`, apart from success; Read has only its bool to answer with.
  bool ReadAt(const FileHandle& file, std::int64_t offset, void* buffer, std::size_t size,
              std::size_t* got) override;
  bool Write(const FileHandle& file, const void* data, std::size_t size) override;
  bool CopiesBetweenFiles() const override;
  CopyResult CopyFrom(const FileHandle& from, std::int64_t fromOffset, const FileHandle& to,
                      std::size_t size, std::size_t* copied) override;
  bool Seek(const FileHandle& file, std::int64_t position) override;
  bool Size(const FileHandle& file, std::int64_t* size) override;
  bool Id(const FileHandle& file, FileId* id) override;
  bool LinkCount(const FileHandle& file, std::uint64_t* links) override;
  bool LinkAs(const FileHandle& file, const std::string& path) override;
  bool GetPermissions(const FileHandle& file, Permissions* permissions) override;
  // Group and bits arrive together, which StagedFile::OpenNew needs: for bits 0770 under mask 022
  // it creates with 0700, then asks for the group and 0750 in one call.
  bool SetPermissions(const FileHandle& file, const Permissions& permissions) override;
  bool IsReadOnly(const FileHandle& file, const std::string& path, bool* readOnly) override;
  bool Sync(const FileHandle& file) override;
  bool Truncate(const FileHandle& file, std::int64_t size) override;
  // Success and `taken` are separate answers, so both need checking.
  bool TryLock(const FileHandle& file, bool* taken) override;
  bool Close(const FileHandle& file) override;
  void Release(const FileHandle& file) override;

  bool OpenDirectory(const std::string& path, DirHandle* dir) override;
  bool CreateDirectoryIn(const DirHandle& parent, const std::string& name, bool* made) override;
  bool OpenDirectoryIn(const DirHandle& parent, const std::string& name, DirHandle* dir) override;
  void CloseDirectory(const DirHandle& dir) override;
  bool CreateFileIn(const DirHandle& dir, const std::string& name, std::uint32_t createBits,
                    FileHandle* file) override;
  bool MakesUnnamedFiles() const override;
  bool CreateUnnamedIn(const DirHandle& dir, std::uint32_t createBits, FileHandle* file) override;
  bool CheckWrites(const FileHandle& file) override;
  // Gives a name to a file from CreateUnnamedIn, which takes none.
  bool NameIn(const DirHandle& dir, const FileHandle& file, const std::string& name) override;
  bool Examine(const DirHandle& dir, const std::string& name, Node* node) override;
  // One handle serves both names, so the move stays inside that directory.
  bool MoveReplaceIn(const DirHandle& dir, const std::string& from, const std::string& to) override;
  bool MoveNoReplaceIn(const DirHandle& dir, const std::string& from,
                       const std::string& to) override;
  bool RemoveIn(const DirHandle& dir, const std::string& name) override;
  bool ListIn(const DirHandle& dir, std::vector<std::string>* names) override;

  bool ListEntriesIn(const DirHandle& dir, std::vector<DirEntry>* entries) override;
  bool OpenListedIn(const DirHandle& parent, const std::string& name, DirHandle* dir) override;
  bool OpenFileIn(const DirHandle& dir, const std::string& name, FileHandle* file) override;
  bool DirectoryId(const DirHandle& dir, FileId* id) override;
  bool FollowIn(const DirHandle& dir, const std::string& name, FollowedLink* link) override;
};

}  // namespace tzk::platform
