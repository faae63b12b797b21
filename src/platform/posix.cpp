// The platform layer on POSIX systems.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // renameat2
#endif

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/random.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/system_env.h"
#include "platform/system_error.h"

namespace tzk::platform {

bool Fail(int err) {
  Error why = Error::kOther;
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      why = Error::kNotFound;
      break;
    case EEXIST:
      why = Error::kExists;
      break;
    case ELOOP:
      why = Error::kLink;
      break;
    default:
      why = Error::kOther;
      break;
  }
  SetLastSystemError(why, static_cast<int>(err));
  return false;
}

std::string SystemText(int code) {
  if (code == 0) return std::string();
  return std::strerror(code);
}

bool OutOfHandles(int code) { return code == EMFILE || code == ENFILE; }

bool CreationMask(std::uint32_t* mask) {
#ifdef __linux__
  // umask() itself cannot be asked without being set, which another thread creating a file
  // meanwhile would meet.
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  const char* line = std::strstr(text, "\nUmask:");
  if (line == nullptr) return false;
  char* end = nullptr;
  const unsigned long value = std::strtoul(line + 7, &end, 8);
  if (end == line + 7 || value > 0777) return false;
  *mask = static_cast<std::uint32_t>(value);
  return true;
#else
  (void)mask;
  return false;
#endif
}

void RaiseOpenFileLimit() {
  struct rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);  // as it was where the system refuses
}

namespace {

FileId IdOf(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

Permissions PermissionsOf(const struct stat& st) {
  return Permissions{static_cast<std::uint32_t>(st.st_mode & 07777),
                     static_cast<std::uint32_t>(st.st_uid), static_cast<std::uint32_t>(st.st_gid)};
}

// Gives the open file `fd` the owner, group and permission bits of `permissions`, as far as this
// process may (see File::SetPermissions). The set-ID and sticky bits are never set.
bool SetFdPermissions(int fd, const Permissions& permissions) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(errno);
  const auto owner = static_cast<uid_t>(permissions.owner);
  const auto group = static_cast<gid_t>(permissions.group);
  if (st.st_uid != owner || st.st_gid != group) {
    // Only root may give a file away, and others may hand it only to a group they belong to: a
    // refusal is expected and ignored, the bits below make up for it.
    if (::fchown(fd, st.st_uid != owner ? owner : static_cast<uid_t>(-1),
                 st.st_gid != group ? group : static_cast<gid_t>(-1)) == 0 &&
        ::fstat(fd, &st) != 0) {
      return Fail(errno);
    }
  }
  auto bits = static_cast<mode_t>(permissions.bits & 0777);
  // What was granted to one owner or group is not granted to another.
  if (st.st_gid != group) bits &= static_cast<mode_t>(~S_IRWXG);
  if ((st.st_mode & 07777) == bits || ::fchmod(fd, bits) == 0) return true;
  return Fail(errno);
}

// Copies the file at `from` to a new file at `to`, which must not exist (a link there is not
// followed), flushed to stable storage and given the owner and permissions of `from` as far as
// this process may. A partial copy is removed.
bool CopyFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(errno);
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    const int err = errno;
    ::close(in);
    return Fail(err);
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         static_cast<mode_t>(st.st_mode & 0700));
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return Fail(err);
  }
  static constexpr std::size_t kChunk = 1 << 20;
  std::vector<char> buffer(kChunk);
  int err = 0;
  if (!SetFdPermissions(out, PermissionsOf(st))) err = errno != 0 ? errno : EPERM;
  while (err == 0) {
    const ssize_t got = ::read(in, buffer.data(), kChunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (got == 0) break;
    const char* p = buffer.data();
    std::size_t left = static_cast<std::size_t>(got);
    while (left > 0) {
      const ssize_t put = ::write(out, p, left);
      if (put < 0) {
        if (errno == EINTR) continue;
        err = errno;
        break;
      }
      p += put;
      left -= static_cast<std::size_t>(put);
    }
  }
  if (err == 0 && ::fsync(out) != 0) err = errno;
  if (::close(out) != 0 && err == 0) err = errno;
  ::close(in);
  if (err != 0) {
    ::unlink(to.c_str());
    return Fail(err);
  }
  return true;
}

#ifdef __linux__
// Large copies are announced to the file system before the bytes come: blocks reserved in one
// call spare it finding room for each page as the copy writes it, which takes about a fourth of
// the time of copying cached data. The size of the file does not change, so a copy that stops
// short leaves it as it would have been; failing to reserve leaves the copy as it was.
constexpr std::size_t kReserveFrom = std::size_t{8} << 20;

void ReserveAhead(int fd, std::size_t size) {
  if (size < kReserveFrom) return;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at >= 0) (void)::fallocate(fd, FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(size));
}
#endif

}  // namespace

bool SystemEnv::ListDirectory(const std::string& dir, std::vector<DirEntry>* entries) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return Fail(errno);
  const int dfd = ::dirfd(d);
  for (;;) {
    errno = 0;
    const struct dirent* e = ::readdir(d);
    if (e == nullptr) {
      const int err = errno;
      ::closedir(d);
      if (err != 0) {
        entries->clear();
        return Fail(err);
      }
      break;
    }
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::kFile;
    if (e->d_type == DT_DIR) {
      kind = EntryKind::kDirectory;
    } else if (e->d_type != DT_REG) {
      // A link, or a file system that does not say: the entry itself is examined.
      struct stat st {};
      if (::fstatat(dfd, e->d_name, &st, 0) == 0) {
        if (S_ISDIR(st.st_mode)) {
          kind = EntryKind::kDirectory;
        } else if (!S_ISREG(st.st_mode)) {
          kind = EntryKind::kOther;
        }
      }
    }
    // An entry that cannot be examined (a dangling link) stays kFile: opening it fails and is
    // reported where the caller reports files it cannot open.
    entries->push_back(DirEntry{name, kind});
  }
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry& a, const DirEntry& b) { return ListedBefore(a.name, b.name); });
  return true;
}

bool SystemEnv::GetFileId(const std::string& path, FileId* id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(errno);
  *id = IdOf(st);
  return true;
}

bool SystemEnv::GetPermissions(const std::string& path, Permissions* permissions) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(errno);
  *permissions = PermissionsOf(st);
  return true;
}

bool SystemEnv::LookAt(const std::string& path, PathInfo* info) {
  struct stat st {};
#ifdef O_PATH
  // A handle on whatever stands there, a link itself included, that needs no right to read it
  // and does not open a device; what fstat says of it is what stands at the path.
  const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    return Fail(errno);
  }
  const bool seen = ::fstat(fd, &st) == 0;
  const int err = errno;
  ::close(fd);
  if (!seen) return Fail(err);
#else
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    return Fail(errno);
  }
#endif
  info->id = IdOf(st);
  if (S_ISLNK(st.st_mode)) {
    info->kind = PathKind::kLink;
  } else if (S_ISREG(st.st_mode)) {
    info->kind = PathKind::kRegular;
    info->permissions = PermissionsOf(st);
  } else {
    info->kind = PathKind::kOther;
  }
  return true;
}

bool SystemEnv::CreateDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return Fail(errno);
  return true;
}

bool SystemEnv::RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return Fail(errno);
  return true;
}

bool SystemEnv::MoveNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // The file system cannot rename without replacing; a hard link cannot replace either.
    if (::link(from.c_str(), to.c_str()) == 0) {
      if (::unlink(from.c_str()) == 0) return true;
      err = errno;
      ::unlink(to.c_str());
      return Fail(err);
    }
    err = errno;
    if (err != EXDEV && err != EPERM && err != EMLINK) return Fail(err);
  } else if (err != EXDEV) {
    return Fail(err);
  }
  // Another file system: copy, then delete the original.
  if (!CopyFile(from, to)) return false;
  if (::unlink(from.c_str()) != 0) {
    err = errno;
    ::unlink(to.c_str());
    return Fail(err);
  }
  return true;
}

bool SystemEnv::MoveReplace(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno != EXDEV) return Fail(errno);
  // Another file system: a copy beside `to`, which then takes its place as a rename does, so
  // that nothing is written through a link standing at `to`.
  const std::string staged = StagedNameFor(to);
  if (!CopyFile(from, staged)) return false;
  if (::rename(staged.c_str(), to.c_str()) != 0) {
    const int err = errno;
    ::unlink(staged.c_str());
    return Fail(err);
  }
  if (::unlink(from.c_str()) != 0) return Fail(errno);
  return true;
}

bool SystemEnv::SyncDirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  int result;
  do {
    result = ::fsync(fd);
  } while (result != 0 && errno == EINTR);
  const int err = errno;
  ::close(fd);
  // A file system that keeps no directory to flush says so; there is nothing left to do.
  if (result != 0 && err != EINVAL && err != ENOTSUP) return Fail(err);
  return true;
}

std::string ResolveDriveRelative(const std::string& path) { return path; }

std::string JoinPath(const std::string& a, const std::string& b) { return a + "/" + b; }

bool ProcessArguments(int argc, char** argv, std::vector<std::string>* args, std::string* inexact) {
  (void)inexact;
  args->assign(argv, argv + argc);
  return true;
}

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(::getpid()); }

std::uint32_t ProcessUser() { return static_cast<std::uint32_t>(::geteuid()); }

std::string RandomSuffix() {
  std::uint32_t value = 0;
  bool got = false;
#if defined(__linux__)
  got = ::getrandom(&value, sizeof value, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof value);
#endif
  if (!got) {
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      got = ::read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
      ::close(fd);
    }
  }
  if (!got) {
    // No random source: still a name that differs between calls and runs.
    static std::atomic<std::uint32_t> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    value = static_cast<std::uint32_t>(now) ^ static_cast<std::uint32_t>(::getpid() << 16) ^
            (counter++ * 2654435761u);
  }
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
  return text;
}

bool IsStream(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

namespace {

// What keeps the file just opened at `fd` from being read, or with `regularOnly` updated in
// place: an errno, 0 when nothing does; its reads then block again. Reading a directory fails
// only at the first read on some systems, and a FIFO or a socket holds no file to seek in:
// they are refused here. With `walked` a regular file keeps O_NONBLOCK, which changes nothing in
// how it is read or copied from (the flag concerns devices and streams): a walk that opens files
// by the ten thousand spares the two calls that clear it.
int ReadyOpened(int fd, bool regularOnly, struct stat* st, bool walked = false) {
  if (::fstat(fd, st) != 0) return errno;
  if (S_ISDIR(st->st_mode)) return EISDIR;
  const bool refused =
      regularOnly ? !S_ISREG(st->st_mode) : S_ISFIFO(st->st_mode) || S_ISSOCK(st->st_mode);
  if (refused) return EINVAL;
  if (walked && S_ISREG(st->st_mode)) return 0;
  const int now = ::fcntl(fd, F_GETFL);
  if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

}  // namespace

bool SystemEnv::Open(const std::string& path, File::Mode mode, std::uint32_t createBits,
                     FileHandle* file) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case File::Mode::kRead:
      // Without O_NONBLOCK, opening a FIFO would wait for a writer for ever.
      flags |= O_RDONLY | O_NONBLOCK;
      break;
    case File::Mode::kWrite:
      flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;
      break;
    case File::Mode::kCreateNew:
      flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
    case File::Mode::kUpdate:
      flags |= O_RDWR | O_NOFOLLOW | O_NONBLOCK;
      break;
    case File::Mode::kReadHere:
      flags |= O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
      break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, static_cast<mode_t>(createBits & 0777));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(errno);
  FileHandle opened;
  if (mode == File::Mode::kUpdate || mode == File::Mode::kRead || mode == File::Mode::kReadHere) {
    struct stat st {};
    const int err = ReadyOpened(fd, mode != File::Mode::kRead, &st);
    if (err != 0) {
      ::close(fd);
      return Fail(err);
    }
    opened.id = IdOf(st);
    opened.knowsId = true;
  }
  opened.value = fd;
  *file = opened;
  return true;
}

bool SystemEnv::OpenFileIn(const DirHandle& dir, const std::string& name, FileHandle* file) {
  // As Open for reading, relative to the directory and never through a link at the name.
  int fd;
  do {
    fd = ::openat(Fd(dir.value), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(errno);
  struct stat st {};
  const int err = ReadyOpened(fd, /*regularOnly=*/false, &st, /*walked=*/true);
  if (err != 0) {
    ::close(fd);
    return Fail(err);
  }
  FileHandle opened;
  opened.value = fd;
  opened.id = IdOf(st);
  opened.knowsId = true;
  opened.sizeAtOpen = static_cast<std::int64_t>(st.st_size);
  *file = opened;
  return true;
}

bool SystemEnv::Read(const FileHandle& file, void* buffer, std::size_t size) {
  char* p = static_cast<char*>(buffer);
  while (size > 0) {
    const ssize_t got = ::read(Fd(file.value), p, size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (got == 0) return FailWith(Error::kOther);  // the file ended early
    p += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool SystemEnv::ReadAt(const FileHandle& file, std::int64_t offset, void* buffer, std::size_t size,
                       std::size_t* got) {
  *got = 0;
  if (offset < 0) return FailWith(Error::kOther);
  char* p = static_cast<char*>(buffer);
  while (*got < size) {
    const ssize_t n = ::pread(Fd(file.value), p + *got, size - *got,
                              static_cast<off_t>(offset + static_cast<std::int64_t>(*got)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (n == 0) break;  // the end of the file
    *got += static_cast<std::size_t>(n);
  }
  return true;
}

bool SystemEnv::OpenStandardOutput(FileHandle* file) {
  const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return Fail(errno);
  file->value = fd;
  return true;
}

bool SystemEnv::Write(const FileHandle& file, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t put = ::write(Fd(file.value), p, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    p += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool SystemEnv::CopiesBetweenFiles() const {
#ifdef __linux__
  return true;
#else
  return false;
#endif
}

CopyResult SystemEnv::CopyFrom(const FileHandle& from, std::int64_t fromOffset,
                               const FileHandle& to, std::size_t size, std::size_t* copied) {
  *copied = 0;
#ifdef __linux__
  // Read at the offset given, as by pread, so that other threads reading the same open file
  // through its position are not moved; written at the destination's own position, which
  // advances, so the bytes land where the next Write would have put them.
  ReserveAhead(Fd(to.value), size);
  loff_t at = static_cast<loff_t>(fromOffset);
  ssize_t moved;
  do {
    moved = ::copy_file_range(Fd(from.value), &at, Fd(to.value), nullptr, size, 0);
  } while (moved < 0 && errno == EINTR);
  // Refusals (another file system, a file opened for appending, a kind of file the system does
  // not copy, an old kernel) and failures alike leave the rest to read and write.
  if (moved > 0) *copied = static_cast<std::size_t>(moved);
#else
  (void)from;
  (void)fromOffset;
  (void)to;
  (void)size;
#endif
  return CopyResult::kOk;
}

bool SystemEnv::Seek(const FileHandle& file, std::int64_t position) {
  if (position < 0) return FailWith(Error::kOther);
  if (::lseek(Fd(file.value), static_cast<off_t>(position), SEEK_SET) < 0) return Fail(errno);
  return true;
}

bool SystemEnv::Size(const FileHandle& file, std::int64_t* size) {
  struct stat st {};
  if (::fstat(Fd(file.value), &st) != 0) return Fail(errno);
  *size = static_cast<std::int64_t>(st.st_size);
  return true;
}

bool SystemEnv::Id(const FileHandle& file, FileId* id) {
  if (file.knowsId) {
    *id = file.id;
    return true;
  }
  struct stat st {};
  if (::fstat(Fd(file.value), &st) != 0) return Fail(errno);
  *id = IdOf(st);
  return true;
}

bool SystemEnv::LinkCount(const FileHandle& file, std::uint64_t* links) {
  struct stat st {};
  if (::fstat(Fd(file.value), &st) != 0) return Fail(errno);
  *links = static_cast<std::uint64_t>(st.st_nlink);
  return true;
}

bool SystemEnv::LinkAs(const FileHandle& file, const std::string& path) {
#ifdef __linux__
  // The open file by its entry in /proc, followed to the file itself: no name it may have had
  // is looked up again.
  const std::string self = "/proc/self/fd/" + std::to_string(Fd(file.value));
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  const int err = errno;
  if (err == EEXIST) return Fail(err);
  // No /proc, another file system, a file system without links: the caller copies instead.
  SetLastSystemError(Error::kUnsupported, err);
  return false;
#else
  (void)file;
  (void)path;
  return FailWith(Error::kUnsupported);
#endif
}

bool SystemEnv::GetPermissions(const FileHandle& file, Permissions* permissions) {
  struct stat st {};
  if (::fstat(Fd(file.value), &st) != 0) return Fail(errno);
  *permissions = PermissionsOf(st);
  return true;
}

bool SystemEnv::SetPermissions(const FileHandle& file, const Permissions& permissions) {
  return SetFdPermissions(Fd(file.value), permissions);
}

bool SystemEnv::IsReadOnly(const FileHandle& file, const std::string& path, bool* readOnly) {
  struct stat st {};
  if (::fstat(Fd(file.value), &st) != 0) return Fail(errno);
  if ((st.st_mode & 0222) == 0) {
    *readOnly = true;
    return true;
  }
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) {
    *readOnly = false;
    return true;
  }
  if (errno != EACCES && errno != EROFS && errno != EPERM) return Fail(errno);
  *readOnly = true;
  return true;
}

bool SystemEnv::Sync(const FileHandle& file) {
  if (::fsync(Fd(file.value)) != 0) return Fail(errno);
  return true;
}

bool SystemEnv::Truncate(const FileHandle& file, std::int64_t size) {
  if (size < 0) return FailWith(Error::kOther);
  int result;
  do {
    result = ::ftruncate(Fd(file.value), static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  if (result != 0) return Fail(errno);
  return true;
}

bool SystemEnv::TryLock(const FileHandle& file, bool* taken) {
  int result;
  do {
    result = ::flock(Fd(file.value), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) {
    *taken = true;
    return true;
  }
  if (errno == EWOULDBLOCK) {
    *taken = false;
    return true;
  }
  return Fail(errno);
}

bool SystemEnv::Close(const FileHandle& file) {
  if (::close(Fd(file.value)) != 0) return Fail(errno);
  return true;
}

void SystemEnv::Release(const FileHandle& file) { ::close(Fd(file.value)); }

void AdviseLargePages(void* at, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::size_t kLarge = std::size_t{2} << 20;
  if (bytes < kLarge) return;
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(at) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(at) + bytes) / page * page;
  // Only a hint: where large pages are off, or the range is refused, pages stay small.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)at;
  (void)bytes;
#endif
}

}  // namespace tzk::platform
