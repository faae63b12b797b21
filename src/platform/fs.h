// The file system as the package and lip code sees it.
//
// Everything that touches files and directories goes through here, and from here through the
// Env in use (env.h): the system's own (posix.cpp, win32.cpp), or one a program installed, such
// as the tests' that makes any single call fail. Every operation reports failure through its
// result; LastError() then says why, for the few callers whose message depends on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tzk::platform {

// Why the most recent failing operation of this thread failed.
enum class Error {
  kNone,
  kNotFound,   // the path, or a directory on it, does not exist
  kExists,     // the destination of a create or a non-replacing move is already there
  kInjected,   // a test made this operation fail
  kCancelled,  // cancelling was asked for (<tzk/platform/cancel.h>)
  kOther,
  kLink,         // a name that had to be a directory or nothing is a link (see dir.h)
  kUnsupported,  // the system or file system cannot do this; another way may (see dir.h)
  kInUse,        // a move over a file that is open: the system cannot replace an open file
                 // (Windows without renames of POSIX semantics); moving it aside first may
};
Error LastError();
void SetLastError(Error error);  // for the implementations; clears the system's code
// The system's own code for the most recent failing operation of this thread (errno, or
// GetLastError on Windows), 0 when the failure was not the system's; and its text.
int LastSystemCode();
std::string SystemText(int code);
// Whether a system code says that the process, or the system, had no handle left to open a file
// or a directory with (EMFILE or ENFILE; ERROR_TOO_MANY_OPEN_FILES).
bool OutOfHandles(int code);
// The permission bits this process's new files are created without (its umask), where the system
// tells it without changing it (Linux); false elsewhere.
bool CreationMask(std::uint32_t* mask);
// Lets this process hold as many open files as the system allows it: on POSIX its soft limit
// raised to its hard one, for an overlay, which holds a handle on each folder of a loose layer
// that has files in it. Nothing is done where there is no such limit to raise.
void RaiseOpenFileLimit();
void SetLastSystemError(Error error, int code);  // for the implementations

// Identity of a file or directory: equal for two paths that reach the same object.
struct FileId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator==(const FileId& other) const {
    return volume == other.volume && index == other.index;
  }
  bool operator!=(const FileId& other) const { return !(*this == other); }
};

enum class EntryKind {
  kFile,       // a regular file, or something that may turn out to be one when opened
  kDirectory,  // a directory, or a link to one
  kOther,      // a FIFO, socket or device: never opened for reading
  kInexact,    // a name with no exact form in the system code page (Windows): the name given is
               // only a look-alike, which may name another file, and is never opened
  kLink,       // a symbolic link, whatever it leads to: only from Dir::ListEntries (dir.h)
};

struct DirEntry {
  std::string name;  // the full name of the entry, as the file system returned it
  EntryKind kind;
};

// The one case folding of names everywhere: the ASCII letters a-z to upper case, every other
// byte as it is (as Windows compares names in a directory, and as a search ignores case).
constexpr char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The order in which a directory is listed: names compared with the ASCII letters a-z folded to
// upper case, ties broken by the raw bytes. It is the order NTFS keeps its directories in, so
// one tree lists the same on every file system.
bool ListedBefore(std::string_view a, std::string_view b);

// Every entry of one directory but "." and "..", in ListedBefore order. Links are followed for
// the kind.
bool ListDirectory(const std::string& dir, std::vector<DirEntry>* entries);

// Identity of what `path` names, following links.
bool GetFileId(const std::string& path, FileId* id);

// Whether two paths name one file: the same string, two existing paths of one identity, or two
// paths that do not exist yet with one name in one directory (as the file system compares names).
bool SameFile(const std::string& a, const std::string& b);

// Where `path` stands, or would be made, as an entry of a directory: that directory (links on
// the way to it followed, a link at `path` itself not) and the name there as the file system
// compares names. Two hard links of one file are two places. False when the path ends in no
// name, or its directory cannot be looked at.
struct EntryPlace {
  FileId directory;
  std::string name;
};
bool EntryPlaceOf(const std::string& path, EntryPlace* place);
// One name of a directory as the file system compares it: on Windows without case, and without
// the trailing dots and spaces Windows drops; elsewhere as it is.
std::string ComparedName(std::string name);

// Creates one directory; its parent must exist. Fails with kExists when something is there.
bool CreateDirectory(const std::string& path);

bool RemoveFile(const std::string& path);

// Moves a file. Fails with kExists, touching nothing, when `to` exists. Works across file
// systems by copying, flushing the copy and then deleting `from`.
bool MoveNoReplace(const std::string& from, const std::string& to);

// Moves a file over whatever stands at `to`. Works across file systems by copying. Where `to`
// is open, on Windows the move is made with POSIX semantics (Windows 10 1809 and later, on
// NTFS): whoever holds the old file open goes on reading it. A system that cannot do that
// fails with kInUse, touching nothing.
bool MoveReplace(const std::string& from, const std::string& to);

// Flushes to stable storage the directory that holds `path`, so that a move into it survives a
// power cut. Where the system flushes a move itself (Windows, moved with write-through) or the
// file system keeps nothing to flush, it succeeds.
bool SyncDirectoryOf(const std::string& path);

// A directory given as a drive and a path relative to that drive's current directory ("D:",
// "D:sub", Windows only) as a full path, so that joining names to it stays in that directory;
// any other path as it is.
std::string ResolveDriveRelative(const std::string& path);

// `a` and `b` joined with the platform's own separator ("/" on POSIX, "\" on Windows).
std::string JoinPath(const std::string& a, const std::string& b);

// The arguments of this process, the program's name first, in the system code page. On Windows
// they are read as the system keeps them, in UTF-16, and converted exactly; false when one has
// no exact form there, with that one (converted as well as it can be) in `inexact`. Elsewhere
// they are `argv` as it is.
bool ProcessArguments(int argc, char** argv, std::vector<std::string>* args, std::string* inexact);

#ifdef _WIN32
// `text` in the system code page, into `out`; false when it has no exact form there (`out` then
// holds a look-alike, for messages only).
bool ToCodePage(const std::wstring& text, std::string* out);
// `path`, in the system code page, as the wide-character calls of the system take it.
std::wstring WidePath(const std::string& path);
#endif

// A number that differs between processes running at the same time.
std::uint64_t ProcessId();

// Eight hex digits from the system's random source, for names that nobody can guess ahead.
std::string RandomSuffix();

// A name beside `path` for a file that is to take its place: `path`.partNNNN-XXXXXXXX, NNNN the
// process's number and XXXXXXXX random, so that no other run picks it and nobody can plant
// something under it ahead of time.
std::string StagedNameFor(const std::string& path);

// The name and process number of a staged name, NAME.partPID-XXXXXXXX (PID decimal digits,
// XXXXXXXX eight lowercase hexadecimal ones), as StagedNameFor makes it for NAME. False for any
// other name.
bool ParseStagedName(const std::string& entry, std::string* name, std::uint64_t* pid);
// The same for a name NAME.`kind`PID-XXXXXXXX of another kind (".old"), as OldNameFor makes it.
bool ParseLeftName(const std::string& entry, const char* kind, std::string* name,
                   std::uint64_t* pid);

// The user this process acts as (its effective user ID); 0 on Windows, which tells no owners.
std::uint32_t ProcessUser();

// Who may do what with a file: on POSIX its permission bits (07777), owner and group. Windows
// carries none of it: a file there is created as any other, and the calls below that read or set
// permissions only check that the file is there.
struct Permissions {
  std::uint32_t bits = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
};

// The permissions of what `path` names, following links.
bool GetPermissions(const std::string& path, Permissions* permissions);

// What stands at a path, looked at without following a link there.
enum class PathKind {
  kMissing,  // nothing
  kRegular,  // a regular file
  kLink,     // a symbolic link (on Windows any reparse point), whatever it leads to
  kOther,    // a directory, FIFO, socket or device
};
struct PathInfo {
  PathKind kind = PathKind::kMissing;
  FileId id;                // of what stands there, a link itself and not its target
  Permissions permissions;  // of a regular file, read through a handle on it; else empty
};
// Fails only when the path cannot be looked at (a directory on the way cannot be searched);
// nothing there is kMissing.
bool LookAt(const std::string& path, PathInfo* info);

// Whether `path` leads, links followed, to a FIFO or a socket (/dev/stdin from a pipe), or on
// Windows names a pipe, none of which holds a file to seek in. False for anything else, and
// when it cannot be looked at: opening it then says why.
bool IsStream(const std::string& path);

enum class CopyResult { kOk, kReadFailed, kWriteFailed };

class Dir;
class Env;

// A file as the Env that opened it knows it: the system's handle (a file descriptor or a HANDLE),
// and what opening learnt of the file. The identity of an open file never changes: learnt once
// where opening looks at the file anyway, it costs Id() no further call to the system. Its size
// as opening saw it is kept too (-1 where opening did not look), for SizeAtOpen.
struct FileHandle {
  static constexpr std::intptr_t kNone = -1;
  std::intptr_t value = kNone;
  FileId id;
  bool knowsId = false;
  std::int64_t sizeAtOpen = -1;
};

// An open file. Every operation returns false on failure; a failed Read or Write leaves the
// position undefined. The destructor closes without reporting; call Close() to learn of
// failures. A file keeps the Env it was opened with for its life, whatever is installed later.
class File {
 public:
  enum class Mode {
    kRead,       // existing file, reading
    kWrite,      // created or truncated, writing; a link at the path is refused, not followed
    kCreateNew,  // created for writing; fails with kExists when anything, a link included, is
                 // at the path
    kUpdate,     // existing regular file, reading and writing where it stands, nothing cut; a
                 // link at the path is refused (kLink), not followed
    kReadHere,   // existing regular file, reading; a link at the path is refused (kLink), not
                 // followed, and anything but a regular file too
  };

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // The permission bits a file created by Open has, less what the process's umask takes away.
  static constexpr std::uint32_t kDefaultBits = 0666;

  // A file that Open creates gets no more than `createBits` (the umask narrows them further).
  // They apply from the moment the file exists, unlike SetPermissions, which comes after anyone
  // may have opened it. No effect on a file that exists already, nor on Windows.
  bool Open(const std::string& path, Mode mode, std::uint32_t createBits = kDefaultBits);
  // The process's standard output, for writing: a pipe, a terminal or whatever file the caller
  // gave. Closing this File leaves the process's own standard output open.
  bool OpenStandardOutput();
  bool IsOpen() const { return handle_.value != FileHandle::kNone; }
  // The system's own handle (a file descriptor or a HANDLE), for an interface of the system that
  // reads the file itself, as a FUSE reply spliced from it does; the File still owns it.
  std::intptr_t SystemHandle() const { return handle_.value; }

  // Reads exactly `size` bytes; reaching the end of the file first is a failure.
  bool Read(void* buffer, std::size_t size);
  // Reads up to `size` bytes at `offset`, not through the file's position, so that several
  // threads may read one file at once: how many into `*got`, fewer only at the end of the file.
  // The position is left alone, except on Windows, where it ends after the bytes read.
  bool ReadAt(std::int64_t offset, void* buffer, std::size_t size, std::size_t* got);
  bool Write(const void* data, std::size_t size);
  // Moves up to `size` bytes of `from`, from `fromOffset` on, to the current position of this
  // file inside the operating system, advancing this file's position by what was moved, into
  // `*copied`; the position of `from` is not used, as by ReadAt. It reads
  // `from` and writes this file, and fails as a read or as a write would (the Env says which). A
  // refusal or failure of the system's own is a copy of 0 bytes, not a failure: the caller goes
  // on with Read and Write, which meet any real failure again and tell which side it was on. It
  // is 0 bytes too where the system has no such copy, and where `from` has ended.
  CopyResult CopyFrom(File& from, std::int64_t fromOffset, std::size_t size, std::size_t* copied);
  bool Seek(std::int64_t position);
  bool Size(std::int64_t* size);
  // The size the file had when it was opened, where opening looked at it anyway (a file opened
  // for reading through a Dir, on POSIX systems); elsewhere as Size, which asks the system now.
  // For a file read once right after it is opened, whose reading checks the size it finds.
  bool SizeAtOpen(std::int64_t* size);
  bool Id(FileId* id);
  // How many names the file has (hard links).
  bool LinkCount(std::uint64_t* links);
  // Gives the open file one more name, `path`, only where nothing stands: the file itself, not
  // whatever stands meanwhile at the name it was opened by. Fails with kUnsupported where the
  // system cannot name an open file (Windows, a system without /proc) or the name is on another
  // file system: copying from the file is the way there.
  bool LinkAs(const std::string& path);
  bool GetPermissions(Permissions* permissions);
  // Gives the file the owner, group and permission bits of `permissions`, as far as this process
  // may: an owner or group it cannot hand the file to stays as it is, and the permission bits of
  // that class are then left out rather than granted to others than they were meant for. The
  // set-user-ID, set-group-ID and sticky bits are never set on a file the tools write. Fails
  // when the permission bits could not be set.
  bool SetPermissions(const Permissions& permissions);
  // Whether the user marked the file, open at `path`, as not to be changed: no write bit at all
  // in its mode (so that root respects a 0444 file too), or this process may not write it, or,
  // on Windows, the read-only attribute.
  bool IsReadOnly(const std::string& path, bool* readOnly);
  // Flushes what was written to stable storage.
  bool Sync();
  // Cuts the file, or lengthens it with zeros, to `size` bytes; the position stays where it was.
  bool Truncate(std::int64_t size);
  // Takes the exclusive lock of the file for this handle where the system has one (flock,
  // LockFileEx), without waiting: `*taken` false when another handle holds it. Closing the file
  // lets go of it. Readers are never kept out: on Windows the lock covers a byte past any file.
  bool TryLock(bool* taken);
  bool Close();

 private:
  friend class Dir;  // creates files relative to a directory handle
  // The Env this file was opened with; the one in use while it has none.
  Env& UsedEnv() const;
  FileHandle handle_;
  Env* env_ = nullptr;
};

// Opens `path` for a file that takes the place of one with `like`: created open to its owner
// alone, then given `like` before a byte is written, so that nobody who could not open the old
// file gets to open the new one. A file created with kCreateNew is removed again when that
// fails; for kWrite that is left to the caller.
bool OpenLike(File& file, const std::string& path, File::Mode mode, const Permissions& like);

// Copies `size` bytes from `from`, starting at `offset`, to the current position of `to`, which
// advances by `size`; the position of `from` is not used (as by ReadAt, which says where it is
// left), so that other threads may copy from the same open file meanwhile. The operating system
// copies where it can (between two files of one file system, on Linux); whatever it leaves goes
// through a buffer of bounded size (a BufferedReader, buffered.h).
CopyResult CopyRange(File& from, std::int64_t offset, std::int64_t size, File& to);

}  // namespace tzk::platform
