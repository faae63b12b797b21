// Directories held open, on POSIX systems: every name is looked up relative to a directory's
// file descriptor (openat, mkdirat, renameat, unlinkat), with O_NOFOLLOW wherever a link must
// not be followed.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/random.h>
#endif

#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <string>

#include "platform/dir.h"
#include "platform/fault.h"
#include "platform/system_error.h"

namespace tzk::platform {

using fault::Op;
using fault::ShouldFail;

namespace {

int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

NodeKind KindOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return NodeKind::kFile;
  if (S_ISDIR(st.st_mode)) return NodeKind::kDirectory;
  if (S_ISLNK(st.st_mode)) return NodeKind::kLink;
  return NodeKind::kOther;
}

// Why opening `name` inside `dirFd` as a directory without following a link failed with
// `err`. Systems differ in whether a link there is ELOOP or ENOTDIR; the entry itself says.
int WhyNotADirectory(int dirFd, const char* name, int err) {
  if (err != ENOTDIR) return err;
  struct stat st {};
  if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
  return err;
}

#ifdef O_TMPFILE
// Set once naming a file by its own handle has been refused (before Linux 6.10 only a process
// with CAP_DAC_READ_SEARCH may) and its entry in /proc/self/fd served instead.
std::atomic<bool> namingByHandleRefused{false};

// Whether /proc/self/fd is there, as naming a file without a name may need it. Looked at once a
// process; fault injection leaves it alone, as its only effect is the choice between files made
// without a name and files made under a name of their own, and a count that only the first
// extraction of a process made would differ between runs of the same test.
bool ProcFdThere() {
  static const bool there = ::access("/proc/self/fd", X_OK) == 0;
  return there;
}
#endif

}  // namespace

Dir::~Dir() { Close(); }

Dir::Dir(Dir&& other) noexcept
    : handle_(other.handle_), open_(other.open_), path_(std::move(other.path_)) {
  other.handle_ = -1;
  other.open_ = false;
}

Dir& Dir::operator=(Dir&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    open_ = other.open_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
    other.open_ = false;
  }
  return *this;
}

void Dir::Close() {
  // A directory opened for reading holds nothing to flush: closing it cannot lose anything.
  if (open_) ::close(Fd(handle_));
  handle_ = -1;
  open_ = false;
}

bool Dir::Open(const std::string& path) {
  Close();
  if (ShouldFail(Op::kOpenDirectory)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  handle_ = fd;
  open_ = true;
  path_ = path;
  return true;
}

bool Dir::OpenIn(const Dir& parent, const std::string& name, bool create, bool* made) {
  Close();
  if (made != nullptr) *made = false;
  const int dirFd = Fd(parent.handle_);
  if (create) {
    if (ShouldFail(Op::kCreateDirectory)) return false;
    // Something there already (a directory made by the resource before, or a link) is what
    // opening it below finds out about.
    if (::mkdirat(dirFd, name.c_str(), 0777) == 0) {
      if (made != nullptr) *made = true;
    } else if (errno != EEXIST) {
      return Fail(errno);
    }
  }
  if (ShouldFail(Op::kOpenDirectory)) return false;
  const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(WhyNotADirectory(dirFd, name.c_str(), errno));
  handle_ = fd;
  open_ = true;
  path_ = parent.PathOf(name);
  return true;
}

bool Dir::CreateFile(const std::string& name, File* file, std::uint32_t createBits) const {
  *file = File();
  if (ShouldFail(Op::kOpen)) return false;
  // O_EXCL fails on any entry, a link included, and never follows one; O_NOFOLLOW says so twice.
  int fd;
  do {
    fd = ::openat(Fd(handle_), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(createBits & 0777));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(errno == ELOOP ? EEXIST : errno);
  file->handle_ = fd;
  return true;
}

bool Dir::CreateUnnamed(File* file, std::uint32_t createBits) const {
  *file = File();
#ifdef O_TMPFILE
  if (!ProcFdThere()) return FailWith(Error::kUnsupported);
  if (ShouldFail(Op::kOpen)) return false;
  int fd;
  do {
    fd = ::openat(Fd(handle_), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
                  static_cast<mode_t>(createBits & 0777));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A file system without such files refuses with EOPNOTSUPP; a kernel that does not know the
    // flag takes it for O_DIRECTORY (EISDIR) or rejects it (EINVAL).
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      return FailWith(Error::kUnsupported);
    }
    return Fail(errno);
  }
  file->handle_ = fd;
  return true;
#else
  (void)createBits;
  return FailWith(Error::kUnsupported);
#endif
}

bool Dir::Name(File* file, const std::string& name) const {
#ifdef O_TMPFILE
  const int fd = Fd(file->handle_);
  // A write error the system held back shows when a handle on the file is closed: a second
  // handle is closed for it, so that the file is checked while it has no name yet.
  if (ShouldFail(Op::kClose)) return false;
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return Fail(errno);
  if (::close(copy) != 0) return Fail(errno);
  if (ShouldFail(Op::kMove)) return false;
  // A link, unlike a rename, never replaces what stands at its name.
  bool named = false;
  if (!namingByHandleRefused.load(std::memory_order_relaxed)) {
    named = ::linkat(fd, "", Fd(handle_), name.c_str(), AT_EMPTY_PATH) == 0;
    // ENOENT is also what a refusal of the handle looks like; anything else is the answer.
    if (!named && errno != ENOENT) return Fail(errno);
  }
  if (!named) {
    const std::string entry = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, entry.c_str(), Fd(handle_), name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return Fail(errno);
    }
    namingByHandleRefused.store(true, std::memory_order_relaxed);
  }
  // Nothing was written through this handle since its copy was closed and the file checked, so
  // closing it cannot lose anything: the file is whole under its name.
  file->handle_ = File::kNoHandle;
  *file = File();
  ::close(fd);
  return true;
#else
  (void)file;
  (void)name;
  return FailWith(Error::kUnsupported);
#endif
}

bool Dir::Examine(const std::string& name, Node* node) const {
  if (ShouldFail(Op::kExamine)) return false;
  struct stat st {};
#ifdef O_PATH
  // A handle on the entry itself: a link is not followed, and neither a FIFO nor a device is
  // opened, so looking has no effect on what is looked at.
  const int fd = ::openat(Fd(handle_), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  const bool ok = ::fstat(fd, &st) == 0;
  const int err = errno;
  ::close(fd);
  if (!ok) return Fail(err);
#else
  if (::fstatat(Fd(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Fail(errno);
#endif
  node->kind = KindOf(st);
  node->id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  node->permissions =
      Permissions{static_cast<std::uint32_t>(st.st_mode & 07777),
                  static_cast<std::uint32_t>(st.st_uid), static_cast<std::uint32_t>(st.st_gid)};
  return true;
}

bool Dir::MoveReplace(const std::string& from, const std::string& to) const {
  if (ShouldFail(Op::kMoveReplace)) return false;
  if (::renameat(Fd(handle_), from.c_str(), Fd(handle_), to.c_str()) != 0) return Fail(errno);
  return true;
}

bool Dir::MoveNoReplace(const std::string& from, const std::string& to) const {
  if (ShouldFail(Op::kMove)) return false;
  const int fd = Fd(handle_);
#ifdef RENAME_NOREPLACE
  if (::renameat2(fd, from.c_str(), fd, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return Fail(errno);
#endif
  // The file system cannot rename without replacing; a hard link cannot replace either.
  if (::linkat(fd, from.c_str(), fd, to.c_str(), 0) != 0) return Fail(errno);
  if (::unlinkat(fd, from.c_str(), 0) != 0) {
    const int err = errno;
    ::unlinkat(fd, to.c_str(), 0);
    return Fail(err);
  }
  return true;
}

bool Dir::Remove(const std::string& name) const {
  if (ShouldFail(Op::kRemove)) return false;
  if (::unlinkat(Fd(handle_), name.c_str(), 0) != 0) return Fail(errno);
  return true;
}

bool Dir::List(std::vector<std::string>* names) const {
  names->clear();
  if (ShouldFail(Op::kList)) return false;
  // A descriptor of its own, so that the listing starts at the first entry and closing it leaves
  // this one open.
  const int fd = ::openat(Fd(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  const std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(fd), &::closedir);
  if (!stream) {
    const int err = errno;
    ::close(fd);
    return Fail(err);
  }
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  if (errno != 0) {
    const int err = errno;
    names->clear();
    return Fail(err);
  }
  return true;
}

bool SplitAtLastSeparator(const std::string& path, std::string* dir, std::string* leaf) {
  const std::size_t at = path.rfind('/');
  if (at == std::string::npos) return false;
  *dir = path.substr(0, at);
  *leaf = path.substr(at + 1);
  return true;
}

bool ProcessEnded(std::uint64_t pid) {
  if (ShouldFail(Op::kProcess)) return false;
  // 0 would ask about this process's group; a number past pid_t is no process's.
  if (pid == 0 || pid > static_cast<std::uint64_t>(INT_MAX)) return Fail(EINVAL);
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return false;
  if (errno == ESRCH) return true;
  // EPERM: it runs, as another user.
  return Fail(errno);
}

}  // namespace tzk::platform
