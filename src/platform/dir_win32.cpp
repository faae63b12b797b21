// Directories held open, on Windows: there is no plain call that opens a name relative to a
// directory handle, so a Dir keeps its path. Every directory opened or made below another is
// checked for a reparse point, looking at the entry itself (GetFileAttributesW does not follow
// one), files are created only where nothing stands (CREATE_NEW, which never opens
// what a link leads to), and a move replaces the entry at its destination, a link included.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// <windows.h> maps these names to their ...A and ...W forms; here they are this layer's own.
#undef CreateFile
#undef CreateDirectory

#include <memory>

#include "platform/dir.h"
#include "platform/system_env.h"
#include "platform/system_error.h"

namespace tzk::platform {

namespace {

bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool IsDirectory(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

}  // namespace

bool SystemEnv::OpenDirectory(const std::string& path, DirHandle* dir) {
  if (path.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  // The chosen directory itself may be a link; only what lies below it is checked.
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FailLast();
  if (!IsDirectory(attributes)) return FailWith(Error::kNotFound);
  dir->value = -1;
  dir->path = path;
  return true;
}

bool SystemEnv::CreateDirectoryIn(const DirHandle& parent, const std::string& name, bool* made) {
  *made = false;
  if (::CreateDirectoryW(WidePath(JoinPath(parent.path, name)).c_str(), nullptr)) {
    *made = true;
  } else if (::GetLastError() != ERROR_ALREADY_EXISTS) {
    return FailLast();
  }
  return true;
}

bool SystemEnv::OpenDirectoryIn(const DirHandle& parent, const std::string& name, DirHandle* dir) {
  const std::string path = JoinPath(parent.path, name);
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FailLast();
  if (IsLink(attributes)) return FailWith(Error::kLink);
  if (!IsDirectory(attributes)) return FailWith(Error::kNotFound);
  dir->value = -1;
  dir->path = path;
  return true;
}

// Nothing is held open.
void SystemEnv::CloseDirectory(const DirHandle& dir) { (void)dir; }

bool SystemEnv::CreateFileIn(const DirHandle& dir, const std::string& name,
                             std::uint32_t createBits, FileHandle* file) {
  (void)createBits;  // no permission bits here
  const HANDLE handle =
      ::CreateFileW(WidePath(JoinPath(dir.path, name)).c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailLast();
  *file = FileHandle{};
  file->value = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

// Windows has no file without a name that can be given one later.
bool SystemEnv::MakesUnnamedFiles() const { return false; }
bool SystemEnv::CreateUnnamedIn(const DirHandle& dir, std::uint32_t createBits, FileHandle* file) {
  return Env::CreateUnnamedIn(dir, createBits, file);
}
bool SystemEnv::CheckWrites(const FileHandle& file) { return Env::CheckWrites(file); }
bool SystemEnv::NameIn(const DirHandle& dir, const FileHandle& file, const std::string& name) {
  return Env::NameIn(dir, file, name);
}

bool SystemEnv::Examine(const DirHandle& dir, const std::string& name, Node* node) {
  const std::string path = JoinPath(dir.path, name);
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FailLast();
  *node = Node{};
  if (IsLink(attributes)) {
    node->kind = NodeKind::kLink;
    return true;
  }
  if (IsDirectory(attributes)) {
    node->kind = NodeKind::kDirectory;
    return true;
  }
  // The entry itself, not what a reparse point that appeared since would lead to.
  const HANDLE handle =
      ::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailLast();
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = ::GetFileInformationByHandle(handle, &info) != 0;
  const DWORD err = ::GetLastError();
  ::CloseHandle(handle);
  if (!ok) return Fail(err);
  if (IsLink(info.dwFileAttributes)) {
    node->kind = NodeKind::kLink;
    return true;
  }
  node->kind = IsDirectory(info.dwFileAttributes) ? NodeKind::kDirectory : NodeKind::kFile;
  node->id = FileId{info.dwVolumeSerialNumber,
                    (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

bool SystemEnv::MoveReplaceIn(const DirHandle& dir, const std::string& from,
                              const std::string& to) {
  if (!::MoveFileExW(WidePath(JoinPath(dir.path, from)).c_str(),
                     WidePath(JoinPath(dir.path, to)).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return FailLast();
  }
  return true;
}

bool SystemEnv::MoveNoReplaceIn(const DirHandle& dir, const std::string& from,
                                const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails on any entry at `to`, a reparse point
  // included.
  if (!::MoveFileExW(WidePath(JoinPath(dir.path, from)).c_str(),
                     WidePath(JoinPath(dir.path, to)).c_str(), 0)) {
    return FailLast();
  }
  return true;
}

bool SystemEnv::RemoveIn(const DirHandle& dir, const std::string& name) {
  if (!::DeleteFileW(WidePath(JoinPath(dir.path, name)).c_str())) return FailLast();
  return true;
}

bool SystemEnv::ListIn(const DirHandle& dir, std::vector<std::string>* names) {
  WIN32_FIND_DATAW found;
  const HANDLE search =
      ::FindFirstFileExW(WidePath(JoinPath(dir.path, "*")).c_str(), FindExInfoBasic, &found,
                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    // Only the root of a drive has no "." entry, and it may be empty.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    return FailLast();
  }
  const std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> closer(search, &::FindClose);
  for (;;) {
    const std::wstring wide = found.cFileName;
    std::string name;
    // A name with no exact form in the code page is left out: no name made here is one.
    if (wide != L"." && wide != L".." && ToCodePage(wide, &name)) names->push_back(name);
    if (!::FindNextFileW(search, &found)) {
      if (::GetLastError() == ERROR_NO_MORE_FILES) return true;
      names->clear();
      return FailLast();
    }
  }
}

// A walk on Windows goes by paths, as a Dir here does: links are followed where they lead, and
// listed as what they lead to, as a build has always taken them here.
bool SystemEnv::ListEntriesIn(const DirHandle& dir, std::vector<DirEntry>* entries) {
  return ListDirectory(dir.path, entries);
}

bool SystemEnv::OpenListedIn(const DirHandle& parent, const std::string& name, DirHandle* dir) {
  return OpenDirectory(JoinPath(parent.path, name), dir);
}

bool SystemEnv::OpenFileIn(const DirHandle& dir, const std::string& name, FileHandle* file) {
  return Open(JoinPath(dir.path, name), File::Mode::kRead, File::kDefaultBits, file);
}

bool SystemEnv::DirectoryId(const DirHandle& dir, FileId* id) { return GetFileId(dir.path, id); }

// The listings here show no links to follow.
bool SystemEnv::FollowIn(const DirHandle& dir, const std::string& name, FollowedLink* link) {
  (void)dir;
  (void)name;
  (void)link;
  return FailWith(Error::kUnsupported);
}

bool SplitAtLastSeparator(const std::string& path, std::string* dir, std::string* leaf) {
  const std::size_t at = path.find_last_of("/\\");
  if (at == std::string::npos) return false;
  *dir = path.substr(0, at);
  *leaf = path.substr(at + 1);
  return true;
}

bool SystemEnv::ProcessEnded(std::uint64_t pid) {
  if (pid > 0xffffffffu) return FailWith(Error::kOther);
  const HANDLE process =
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process != nullptr) {
    ::CloseHandle(process);
    return false;
  }
  // Any other refusal (access denied) is about a process that exists.
  if (::GetLastError() == ERROR_INVALID_PARAMETER) return true;
  return FailLast();
}

}  // namespace tzk::platform
