// The platform layer on Windows. Paths are strings in the system code page, as every name in a
// package is; they reach the system through the wide-character (...W) calls, converted exactly,
// and names the system lists come back converted exactly or not at all: a name with no exact
// form in the code page is never turned into a look-alike (a fullwidth "\" into "\", "Ł" into
// "L") that would name another file. Both "/" and "\" separate components, and a doubled
// separator is taken as one, so the paths the library composes with "/" work as they are; for
// the "\\?\" form, which takes every character literally, they are put in its own form first.
#ifndef _CRT_RAND_S
#define _CRT_RAND_S  // rand_s, from the system's random source
#endif
#include <stdlib.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// after <windows.h>, which it needs
#include <shellapi.h>

// <windows.h> maps these names to their ...A and ...W forms; here they are this layer's own.
#undef CreateDirectory
#undef CopyFile

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/system_env.h"
#include "platform/system_error.h"

namespace tzk::platform {

bool Fail(unsigned long err) {
  Error why = Error::kOther;
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:     // a file where a directory was expected
    case ERROR_INVALID_NAME:  // the same, from some systems; or a name that cannot exist
      why = Error::kNotFound;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      why = Error::kExists;
      break;
    default:
      why = Error::kOther;
      break;
  }
  SetLastSystemError(why, static_cast<int>(err));
  return false;
}

bool FailLast() { return Fail(::GetLastError()); }

std::string SystemText(int code) {
  if (code == 0) return std::string();
  char* text = nullptr;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result = length > 0 && text != nullptr ? std::string(text, length) : std::string();
  if (text != nullptr) ::LocalFree(text);
  while (!result.empty() &&
         (result.back() == '\n' || result.back() == '\r' || result.back() == '.')) {
    result.pop_back();
  }
  return result.empty() ? "error " + std::to_string(code) : result;
}

bool OutOfHandles(int code) { return code == ERROR_TOO_MANY_OPEN_FILES; }

bool CreationMask(std::uint32_t* mask) {
  (void)mask;
  return false;
}

// Handles are limited by memory alone there.
void RaiseOpenFileLimit() {}

// `path` as the wide-character calls take it. The "\\?\" form takes "/" literally and no
// doubled separator: the "/" the library joins with become "\", and doubled ones one.
std::wstring WidePath(const std::string& path) {
  std::string text = path;
  if (text.rfind("\\\\?\\", 0) == 0) {
    std::string literal = text.substr(0, 4);
    for (std::size_t i = 4; i < text.size(); ++i) {
      const char c = text[i] == '/' ? '\\' : text[i];
      if (c == '\\' && !literal.empty() && literal.back() == '\\' && literal.size() > 4) continue;
      literal.push_back(c);
    }
    text = literal;
  }
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_ACP, 0, text.data(), size, &wide[0], length);
  return wide;
}

bool ToCodePage(const std::wstring& text, std::string* out) {
  out->clear();
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  // Without look-alikes a character the code page lacks shows as "?" in messages; some code
  // pages (UTF-8 among them) take no such flag, and have no look-alikes to give.
  DWORD flags = WC_NO_BEST_FIT_CHARS;
  int length =
      ::WideCharToMultiByte(CP_ACP, flags, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) {
    flags = 0;
    length = ::WideCharToMultiByte(CP_ACP, flags, text.data(), size, nullptr, 0, nullptr, nullptr);
  }
  if (length <= 0) return false;
  out->assign(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_ACP, flags, text.data(), size, &(*out)[0], length, nullptr, nullptr);
  // Exact only when it converts back to the same text: whatever the code page, a character it
  // lacks comes back as its default character or as a look-alike, never as itself.
  const int back = ::MultiByteToWideChar(CP_ACP, 0, out->data(), length, nullptr, 0);
  std::wstring again(static_cast<std::size_t>(back > 0 ? back : 0), L'\0');
  if (back > 0) ::MultiByteToWideChar(CP_ACP, 0, out->data(), length, &again[0], back);
  return again == text;
}

namespace {

// The largest single ReadFile or WriteFile: its count is a DWORD.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

FileId IdOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return FileId{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool IdOfHandle(HANDLE handle, FileId* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return FailLast();
  *id = IdOf(info);
  return true;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// What FindFirstFileA is given to list every entry of `dir`: "*" matches every name, with or
// without a dot.
std::string SearchPattern(const std::string& dir) {
  return IsSeparator(dir.back()) ? dir + "*" : dir + "\\*";
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Moves `from` to `to`, copying when they lie on different volumes. The copy is flushed before
// the original is deleted, as on POSIX.
bool Move(const std::string& from, const std::string& to, DWORD flags) {
  if (!::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                     flags | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
    return FailLast();
  }
  return true;
}

// FILE_RENAME_INFO as SetFileInformationByHandle takes it for FileRenameInfoEx: the flags
// where FileRenameInfo has ReplaceIfExists. Spelt out here, with the documented values below,
// for headers that lack them.
struct RenameInfoEx {
  DWORD flags;
  HANDLE rootDirectory;
  DWORD fileNameLength;  // in bytes, without the terminating null
  WCHAR fileName[1];
};
constexpr int kFileRenameInfoEx = 22;  // FILE_INFO_BY_HANDLE_CLASS
constexpr DWORD kRenameReplaceIfExists = 0x1;
constexpr DWORD kRenamePosixSemantics = 0x2;

// Renames `from` over `to` with POSIX semantics, which replaces a file that others hold open
// (as long as they share deletion): they go on reading the old file, and the path names the
// new one from then on. True when done; otherwise `*why` is the error to report, or
// ERROR_SUCCESS when the system or file system cannot rename that way (Windows before 10 1809,
// FAT, wine), having touched nothing.
bool RenameOverOpen(const std::string& from, const std::string& to, DWORD* why) {
  *why = ERROR_SUCCESS;
  const std::wstring target = WidePath(to);
  const DWORD length = ::GetFullPathNameW(target.c_str(), 0, nullptr, nullptr);
  if (length == 0) {
    *why = ::GetLastError();
    return false;
  }
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(target.c_str(), length, &full[0], nullptr);
  if (written == 0 || written >= length) {
    *why = written == 0 ? ::GetLastError() : ERROR_BUFFER_OVERFLOW;
    return false;
  }
  full.resize(written);
  // A link at `from` is moved itself, as MoveFileExW moves it.
  const HANDLE file = ::CreateFileW(WidePath(from).c_str(), DELETE | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *why = ::GetLastError();
    return false;
  }
  const std::size_t nameBytes = full.size() * sizeof(WCHAR);
  std::vector<unsigned char> buffer(offsetof(RenameInfoEx, fileName) + nameBytes + sizeof(WCHAR),
                                    0);
  RenameInfoEx info{};
  info.flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  info.rootDirectory = nullptr;
  info.fileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(buffer.data(), &info, offsetof(RenameInfoEx, fileName));
  std::memcpy(buffer.data() + offsetof(RenameInfoEx, fileName), full.data(), nameBytes);
  const bool renamed =
      ::SetFileInformationByHandle(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx),
                                   buffer.data(), static_cast<DWORD>(buffer.size())) != 0;
  const DWORD err = renamed ? ERROR_SUCCESS : ::GetLastError();
  ::CloseHandle(file);
  if (renamed) return true;
  // The class or its flags unknown to the system, or refused by the file system.
  const bool unsupported = err == ERROR_INVALID_PARAMETER || err == ERROR_NOT_SUPPORTED ||
                           err == ERROR_INVALID_FUNCTION || err == ERROR_CALL_NOT_IMPLEMENTED;
  // Refused as MoveFileExW was: a handle on `to` that does not share deletion.
  const bool refused = err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION;
  if (!unsupported && !refused) *why = err;
  return false;
}

}  // namespace

bool IsStream(const std::string& path) {
  // Pipes have a namespace of their own, \\.\pipe\; opening one to ask would connect to it.
  const char kPipes[] = "\\\\.\\PIPE\\";
  const std::size_t length = sizeof kPipes - 1;
  if (path.size() <= length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const bool same =
        IsSeparator(kPipes[i]) ? IsSeparator(path[i]) : AsciiUpper(path[i]) == kPipes[i];
    if (!same) return false;
  }
  return true;
}

bool SystemEnv::ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) {
  // The pattern "\*" would list the root of the current drive; POSIX finds no directory "".
  if (dir.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(WidePath(SearchPattern(dir)).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD err = ::GetLastError();
    // Nothing matched: only the root of a drive has no "." entry, and it may be empty.
    if (err == ERROR_FILE_NOT_FOUND && IsDirectory(dir)) return true;
    return Fail(err);
  }
  for (;;) {
    const std::wstring wide = found.cFileName;
    if (wide != L"." && wide != L"..") {
      std::string name;
      // The attribute bit says what the entry leads to: a link to a directory carries it too.
      EntryKind kind = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                           ? EntryKind::kDirectory
                           : EntryKind::kFile;
      if (!ToCodePage(wide, &name)) kind = EntryKind::kInexact;
      entries->push_back(DirEntry{name, kind});
    }
    if (!::FindNextFileW(search, &found)) {
      const DWORD err = ::GetLastError();
      ::FindClose(search);
      if (err != ERROR_NO_MORE_FILES) {
        entries->clear();
        return Fail(err);
      }
      break;
    }
  }
  // NTFS lists in this order already; FAT and network shares need not.
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry& a, const DirEntry& b) { return ListedBefore(a.name, b.name); });
  return true;
}

bool SystemEnv::GetFileId(const std::string& path, FileId* id) {
  // Backup semantics let a directory be opened too; without FILE_FLAG_OPEN_REPARSE_POINT a link
  // is followed.
  const HANDLE handle = ::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailLast();
  const bool ok = IdOfHandle(handle, id);
  ::CloseHandle(handle);
  return ok;
}

// Windows keeps no permission bits of the kind carried here (see fs.h); only whether the path
// leads anywhere is checked, as on POSIX.
bool SystemEnv::GetPermissions(const std::string& path, Permissions* permissions) {
  if (::GetFileAttributesW(WidePath(path).c_str()) == INVALID_FILE_ATTRIBUTES) return FailLast();
  *permissions = Permissions{};
  return true;
}

bool SystemEnv::LookAt(const std::string& path, PathInfo* info) {
  const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD err = ::GetLastError();
    // A name that no file can have (one holding "*" or "?", say) has nothing standing at it.
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME) {
      return true;
    }
    return Fail(err);
  }
  // The reparse point itself, not what it leads to.
  const HANDLE handle =
      ::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    IdOfHandle(handle, &info->id);
    ::CloseHandle(handle);
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    info->kind = PathKind::kLink;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
             (attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    info->kind = PathKind::kOther;
  } else {
    info->kind = PathKind::kRegular;
  }
  return true;
}

bool SystemEnv::CreateDirectory(const std::string& path) {
  if (!::CreateDirectoryW(WidePath(path).c_str(), nullptr)) return FailLast();
  return true;
}

bool SystemEnv::RemoveFile(const std::string& path) {
  if (!::DeleteFileW(WidePath(path).c_str())) return FailLast();
  return true;
}

bool SystemEnv::MoveNoReplace(const std::string& from, const std::string& to) {
  // Moving a file onto itself "succeeds" without moving anything; it is there, so refuse.
  if (::GetFileAttributesW(WidePath(to).c_str()) != INVALID_FILE_ATTRIBUTES) {
    SetLastError(Error::kExists);
    return false;
  }
  return Move(from, to, 0);
}

bool SystemEnv::MoveReplace(const std::string& from, const std::string& to) {
  if (::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH)) {
    return true;
  }
  const DWORD err = ::GetLastError();
  // Refused because `to` is open (even where every handle on it shares deletion): a rename of
  // POSIX semantics replaces it all the same, and its readers keep the old file.
  if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) return Fail(err);
  DWORD why = ERROR_SUCCESS;
  if (RenameOverOpen(from, to, &why)) return true;
  if (why != ERROR_SUCCESS) return Fail(why);
  SetLastSystemError(Error::kInUse, static_cast<int>(err));
  return false;
}

// Every move here is made with MOVEFILE_WRITE_THROUGH, which returns only once the move is on
// stable storage, or by handle as MoveFileExW renames a file on one volume: the directory holds
// nothing more to flush.
bool SystemEnv::SyncDirectoryOf(const std::string& path) {
  (void)path;
  return true;
}

std::string ResolveDriveRelative(const std::string& path) {
  const bool driveRelative =
      path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      (path.size() == 2 || !IsSeparator(path[2]));
  if (!driveRelative) return path;
  const std::wstring wide = WidePath(path);
  const DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), length, &full[0], nullptr);
  if (written == 0 || written >= length) return path;
  full.resize(written);
  std::string narrow;
  return ToCodePage(full, &narrow) ? narrow : path;
}

std::string JoinPath(const std::string& a, const std::string& b) { return a + "\\" + b; }

bool ProcessArguments(int argc, char** argv, std::vector<std::string>* args, std::string* inexact) {
  // The narrow arguments the C runtime made are already look-alikes (a fullwidth quote became a
  // quote after the command line was split): the command line is split again from UTF-16.
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) {
    args->assign(argv, argv + argc);
    return true;
  }
  args->clear();
  bool exact = true;
  for (int i = 0; i < count; ++i) {
    std::string arg;
    if (!ToCodePage(wide[i], &arg) && exact) {
      exact = false;
      *inexact = arg;
    }
    args->push_back(arg);
  }
  ::LocalFree(wide);
  return exact;
}

std::uint64_t ProcessId() { return ::GetCurrentProcessId(); }

std::uint32_t ProcessUser() { return 0; }

std::string RandomSuffix() {
  unsigned int value = 0;
  if (rand_s(&value) != 0) {
    // No random source: still a name that differs between calls and runs.
    static LONG counter = 0;
    value = static_cast<unsigned int>(::GetTickCount() ^ (::GetCurrentProcessId() << 16) ^
                                      static_cast<DWORD>(::InterlockedIncrement(&counter)));
  }
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

bool SystemEnv::Open(const std::string& path, File::Mode mode, std::uint32_t createBits,
                     FileHandle* file) {
  (void)createBits;  // no permission bits here
  DWORD access = GENERIC_WRITE;
  DWORD disposition = OPEN_ALWAYS;  // truncated below, keeping what stands there, like O_TRUNC
  switch (mode) {
    case File::Mode::kRead:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case File::Mode::kWrite:
      break;
    case File::Mode::kCreateNew:
      disposition = CREATE_NEW;
      break;
    case File::Mode::kUpdate:
      access = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_EXISTING;
      break;
    case File::Mode::kReadHere:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
  }
  // Others may read, write and delete while the file is open, as on POSIX: the builder reads the
  // package it is writing to recognise it below the source directory.
  // A file opened to be written is opened as itself: a reparse point at the path is not followed
  // but refused below.
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (mode == File::Mode::kRead ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const HANDLE handle = ::CreateFileW(WidePath(path).c_str(), access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailLast();
  DWORD err = ERROR_SUCCESS;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool asItself =
      mode == File::Mode::kWrite || mode == File::Mode::kUpdate || mode == File::Mode::kReadHere;
  const bool known = asItself && ::GetFileInformationByHandle(handle, &info);
  if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    err = ERROR_CANT_ACCESS_FILE;
  } else if (mode == File::Mode::kUpdate || mode == File::Mode::kReadHere) {
    if (!known) {
      err = ::GetLastError();
    } else if (::GetFileType(handle) != FILE_TYPE_DISK ||
               (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      err = ERROR_ACCESS_DENIED;
    }
  } else if (mode == File::Mode::kRead) {
    // A device name (a file called "nul" or "con" on a file system that allows one) opens the
    // device, which holds no resource and may wait for input; refuse it as POSIX refuses a FIFO.
    if (::GetFileType(handle) != FILE_TYPE_DISK) err = ERROR_ACCESS_DENIED;
  } else if (mode == File::Mode::kWrite) {
    if (!::SetEndOfFile(handle)) err = ::GetLastError();
  }
  if (err != ERROR_SUCCESS) {
    ::CloseHandle(handle);
    return Fail(err);
  }
  *file = FileHandle{};
  file->value = reinterpret_cast<std::intptr_t>(handle);
  return true;
}

bool SystemEnv::Read(const FileHandle& file, void* buffer, std::size_t size) {
  char* p = static_cast<char*>(buffer);
  while (size > 0) {
    const DWORD want = static_cast<DWORD>(std::min(size, kMaxTransfer));
    DWORD got = 0;
    if (!::ReadFile(Handle(file.value), p, want, &got, nullptr)) return FailLast();
    if (got == 0) return FailWith(Error::kOther);  // the file ended early
    p += got;
    size -= got;
  }
  return true;
}

bool SystemEnv::ReadAt(const FileHandle& file, std::int64_t offset, void* buffer, std::size_t size,
                       std::size_t* got) {
  *got = 0;
  if (offset < 0) return FailWith(Error::kOther);
  char* p = static_cast<char*>(buffer);
  while (*got < size) {
    // The offset goes with each read, not through the handle's own position.
    const std::uint64_t at = static_cast<std::uint64_t>(offset) + *got;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD want = static_cast<DWORD>(std::min(size - *got, kMaxTransfer));
    DWORD n = 0;
    if (!::ReadFile(Handle(file.value), p + *got, want, &n, &where)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return FailLast();
    }
    if (n == 0) break;
    *got += n;
  }
  return true;
}

bool SystemEnv::OpenStandardOutput(FileHandle* file) {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == INVALID_HANDLE_VALUE) return FailLast();
  if (out == nullptr) return Fail(ERROR_INVALID_HANDLE);  // the process has none
  HANDLE own = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), out, ::GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return FailLast();
  }
  file->value = reinterpret_cast<std::intptr_t>(own);
  return true;
}

bool SystemEnv::Write(const FileHandle& file, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const DWORD want = static_cast<DWORD>(std::min(size, kMaxTransfer));
    DWORD put = 0;
    if (!::WriteFile(Handle(file.value), p, want, &put, nullptr)) return FailLast();
    if (put == 0) return FailWith(Error::kOther);
    p += put;
    size -= put;
  }
  return true;
}

// Windows copies only whole files by path, not between two open handles: File::CopyFrom copies
// nothing and calls nothing, and the caller reads and writes.
bool SystemEnv::CopiesBetweenFiles() const { return false; }

CopyResult SystemEnv::CopyFrom(const FileHandle& from, std::int64_t fromOffset,
                               const FileHandle& to, std::size_t size, std::size_t* copied) {
  return Env::CopyFrom(from, fromOffset, to, size, copied);
}

bool SystemEnv::Seek(const FileHandle& file, std::int64_t position) {
  if (position < 0) return FailWith(Error::kOther);
  LARGE_INTEGER to;
  to.QuadPart = position;
  if (!::SetFilePointerEx(Handle(file.value), to, nullptr, FILE_BEGIN)) return FailLast();
  return true;
}

bool SystemEnv::Size(const FileHandle& file, std::int64_t* size) {
  // The 64-bit size: a file of 2 GiB or more is measured right, so callers can refuse it.
  LARGE_INTEGER got;
  if (!::GetFileSizeEx(Handle(file.value), &got)) return FailLast();
  *size = got.QuadPart;
  return true;
}

bool SystemEnv::Id(const FileHandle& file, FileId* id) {
  return IdOfHandle(Handle(file.value), id);
}

bool SystemEnv::LinkCount(const FileHandle& file, std::uint64_t* links) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(Handle(file.value), &info)) return FailLast();
  *links = info.nNumberOfLinks;
  return true;
}

// An open file cannot be given a name here: the caller copies from it.
bool SystemEnv::LinkAs(const FileHandle& file, const std::string& path) {
  (void)file;
  (void)path;
  return FailWith(Error::kUnsupported);
}

bool SystemEnv::GetPermissions(const FileHandle& file, Permissions* permissions) {
  (void)file;
  *permissions = Permissions{};
  return true;
}

// The read-only attribute is not carried: a read-only file can be neither deleted nor replaced by
// a move, and the next rewrite of the file does both.
bool SystemEnv::SetPermissions(const FileHandle& file, const Permissions& permissions) {
  (void)file;
  (void)permissions;
  return true;
}

bool SystemEnv::IsReadOnly(const FileHandle& file, const std::string& path, bool* readOnly) {
  (void)path;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(Handle(file.value), &info)) return FailLast();
  *readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  return true;
}

bool SystemEnv::Sync(const FileHandle& file) {
  if (!::FlushFileBuffers(Handle(file.value))) return FailLast();
  return true;
}

bool SystemEnv::Truncate(const FileHandle& file, std::int64_t size) {
  if (size < 0) return FailWith(Error::kOther);
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = size;
  if (!::SetFileInformationByHandle(Handle(file.value), FileEndOfFileInfo, &end, sizeof end)) {
    return FailLast();
  }
  return true;
}

// The lock covers one byte far past the 2 GiB of any package, so that it keeps out other
// patches and never a reader.
bool SystemEnv::TryLock(const FileHandle& file, bool* taken) {
  OVERLAPPED at{};
  at.Offset = 0;
  at.OffsetHigh = 0x40000000;
  if (::LockFileEx(Handle(file.value), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                   &at)) {
    *taken = true;
    return true;
  }
  if (::GetLastError() == ERROR_LOCK_VIOLATION || ::GetLastError() == ERROR_IO_PENDING) {
    *taken = false;
    return true;
  }
  return FailLast();
}

bool SystemEnv::Close(const FileHandle& file) {
  if (!::CloseHandle(Handle(file.value))) return FailLast();
  return true;
}

void SystemEnv::Release(const FileHandle& file) { ::CloseHandle(Handle(file.value)); }

// Large pages on Windows need a privilege few users hold; the directory does with small ones.
void AdviseLargePages(void*, std::size_t) {}

}  // namespace tzk::platform
