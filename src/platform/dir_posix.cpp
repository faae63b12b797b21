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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dir.h"
#include "platform/system_env.h"
#include "platform/system_error.h"

namespace tzk::platform {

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

FileId IdOfStat(const struct stat& st) {
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// A descriptor, closed when it goes.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() { Reset(-1); }
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.Release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closing a descriptor that only names a directory or was read from cannot lose anything.
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// What a listing says of an entry, without following a link; what it leaves open is looked at.
EntryKind ListedKind(int dirFd, const struct dirent& entry) {
  switch (entry.d_type) {
    case DT_REG:
      return EntryKind::kFile;
    case DT_DIR:
      return EntryKind::kDirectory;
    case DT_LNK:
      return EntryKind::kLink;
    case DT_UNKNOWN:
      break;
    default:  // a FIFO, socket or device
      return EntryKind::kOther;
  }
  struct stat st {};
  // Gone since it was listed: opening it fails, and is reported where files that cannot be
  // opened are.
  if (::fstatat(dirFd, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kFile;
  if (S_ISREG(st.st_mode)) return EntryKind::kFile;
  if (S_ISDIR(st.st_mode)) return EntryKind::kDirectory;
  if (S_ISLNK(st.st_mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

// Following a link, Linux gives up after 40 (ELOOP); so does Follow.
constexpr int kMostLinks = 40;
// The most a link may hold: a path as long as the system takes one.
constexpr std::size_t kLinkBuffer = 4096;

// How a directory on the way of a link is held: a handle that names it and reads nothing of it,
// which search permission on the way is enough for, as it is for the system's own lookup.
#ifdef O_PATH
constexpr int kWayFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int kWayFlags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kWayFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

bool ReadLinkAt(int dirFd, const char* name, std::string* target) {
  char buffer[kLinkBuffer];
  const ssize_t got = ::readlinkat(dirFd, name, buffer, sizeof buffer);
  if (got < 0) return Fail(errno);
  if (static_cast<std::size_t>(got) >= sizeof buffer) return Fail(ENAMETOOLONG);
  if (got == 0) return Fail(ENOENT);
  target->assign(buffer, static_cast<std::size_t>(got));
  return true;
}

// One component on the way of a link: what stands at it, for a link what it holds, read from
// the very entry looked at, and for a directory a handle on it to go on from.
struct Step {
  struct stat st {};
  std::string target;  // of a link
  OwnedFd fd;          // of a directory
};

bool TakeStep(int dirFd, const std::string& name, Step* step) {
#ifdef O_PATH
  // A handle on the entry itself: the link read, or the directory gone on from, is the one
  // looked at, whatever stands at the name by then.
  step->fd.Reset(::openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (step->fd.get() < 0) return Fail(errno);
  if (::fstat(step->fd.get(), &step->st) != 0) return Fail(errno);
  if (S_ISLNK(step->st.st_mode)) return ReadLinkAt(step->fd.get(), "", &step->target);
  return true;
#else
  if (::fstatat(dirFd, name.c_str(), &step->st, AT_SYMLINK_NOFOLLOW) != 0) return Fail(errno);
  struct stat again {};
  if (S_ISLNK(step->st.st_mode)) {
    if (!ReadLinkAt(dirFd, name.c_str(), &step->target)) return false;
    // Another link put in its place meanwhile is not the one whose owner was looked at.
    if (::fstatat(dirFd, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0) return Fail(errno);
    if (IdOfStat(again) != IdOfStat(step->st) || again.st_uid != step->st.st_uid ||
        again.st_ctime != step->st.st_ctime) {
      return Fail(EAGAIN);
    }
    return true;
  }
  if (S_ISDIR(step->st.st_mode)) {
    step->fd.Reset(::openat(dirFd, name.c_str(), kWayFlags | O_NOFOLLOW));
    if (step->fd.get() < 0) return Fail(errno);
    if (::fstat(step->fd.get(), &again) != 0) return Fail(errno);
    if (IdOfStat(again) != IdOfStat(step->st)) return Fail(EAGAIN);
  }
  return true;
#endif
}

// The components of the path a link holds, onto `pending`, the first one last: "" and "." are
// no step.
void PushComponents(const std::string& path, std::vector<std::string>* pending) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at, end - at);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    at = end + 1;
  }
  pending->insert(pending->end(), parts.rbegin(), parts.rend());
}

std::string JoinShown(const std::string& dir, const std::string& name) {
  return dir == "/" ? dir + name : dir + "/" + name;
}

#ifdef O_TMPFILE
// Set once naming a file by its own handle has been refused (before Linux 6.10 only a process
// with CAP_DAC_READ_SEARCH may) and its entry in /proc/self/fd served instead.
std::atomic<bool> namingByHandleRefused{false};

// Whether /proc/self/fd is there, as naming a file without a name may need it. Looked at once a
// process, and not as a call of the Env: its only effect is the choice between files made
// without a name and files made under a name of their own (MakesUnnamedFiles).
bool ProcFdThere() {
  static const bool there = ::access("/proc/self/fd", X_OK) == 0;
  return there;
}
#endif

// Tells `each` of every entry of the directory open as `dirFd` but "." and "..", with the
// descriptor it is listed through: one of its own, so that the listing starts at the first entry
// and closing it leaves `dirFd` open. False, with the system's reason, when the listing fails.
bool EachEntry(int dirFd, const std::function<void(int fd, const struct dirent& entry)>& each) {
  const int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      each(fd, *entry);
    }
  }
  if (errno != 0) return Fail(errno);
  return true;
}

}  // namespace

bool SystemEnv::OpenDirectory(const std::string& path, DirHandle* dir) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  dir->value = fd;
  dir->path = path;
  return true;
}

bool SystemEnv::CreateDirectoryIn(const DirHandle& parent, const std::string& name, bool* made) {
  // Something there already (a directory made by the resource before, or a link) is what
  // opening it finds out about.
  *made = false;
  if (::mkdirat(Fd(parent.value), name.c_str(), 0777) == 0) {
    *made = true;
  } else if (errno != EEXIST) {
    return Fail(errno);
  }
  return true;
}

bool SystemEnv::OpenDirectoryIn(const DirHandle& parent, const std::string& name, DirHandle* dir) {
  const int dirFd = Fd(parent.value);
  const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(WhyNotADirectory(dirFd, name.c_str(), errno));
  dir->value = fd;
  dir->path = JoinPath(parent.path, name);
  return true;
}

// A directory opened for reading holds nothing to flush: closing it cannot lose anything.
void SystemEnv::CloseDirectory(const DirHandle& dir) { ::close(Fd(dir.value)); }

bool SystemEnv::CreateFileIn(const DirHandle& dir, const std::string& name,
                             std::uint32_t createBits, FileHandle* file) {
  // O_EXCL fails on any entry, a link included, and never follows one; O_NOFOLLOW says so twice.
  int fd;
  do {
    fd = ::openat(Fd(dir.value), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(createBits & 0777));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(errno == ELOOP ? EEXIST : errno);
  *file = FileHandle{};
  file->value = fd;
  return true;
}

bool SystemEnv::MakesUnnamedFiles() const {
#ifdef O_TMPFILE
  return ProcFdThere();
#else
  return false;
#endif
}

#ifdef O_TMPFILE
bool SystemEnv::CreateUnnamedIn(const DirHandle& dir, std::uint32_t createBits, FileHandle* file) {
  int fd;
  do {
    fd = ::openat(Fd(dir.value), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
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
  *file = FileHandle{};
  file->value = fd;
  return true;
}

bool SystemEnv::CheckWrites(const FileHandle& file) {
  // A write error the system held back shows when a handle on the file is closed: a second
  // handle is closed for it.
  const int copy = ::fcntl(Fd(file.value), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return Fail(errno);
  if (::close(copy) != 0) return Fail(errno);
  return true;
}

bool SystemEnv::NameIn(const DirHandle& dir, const FileHandle& file, const std::string& name) {
  const int fd = Fd(file.value);
  // A link, unlike a rename, never replaces what stands at its name.
  bool named = false;
  if (!namingByHandleRefused.load(std::memory_order_relaxed)) {
    named = ::linkat(fd, "", Fd(dir.value), name.c_str(), AT_EMPTY_PATH) == 0;
    // ENOENT is also what a refusal of the handle looks like; anything else is the answer.
    if (!named && errno != ENOENT) return Fail(errno);
  }
  if (!named) {
    const std::string entry = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, entry.c_str(), Fd(dir.value), name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      return Fail(errno);
    }
    namingByHandleRefused.store(true, std::memory_order_relaxed);
  }
  return true;
}
#else
bool SystemEnv::CreateUnnamedIn(const DirHandle& dir, std::uint32_t createBits, FileHandle* file) {
  return Env::CreateUnnamedIn(dir, createBits, file);
}
bool SystemEnv::CheckWrites(const FileHandle& file) { return Env::CheckWrites(file); }
bool SystemEnv::NameIn(const DirHandle& dir, const FileHandle& file, const std::string& name) {
  return Env::NameIn(dir, file, name);
}
#endif

bool SystemEnv::Examine(const DirHandle& dir, const std::string& name, Node* node) {
  struct stat st {};
#ifdef O_PATH
  // A handle on the entry itself: a link is not followed, and neither a FIFO nor a device is
  // opened, so looking has no effect on what is looked at.
  const int fd = ::openat(Fd(dir.value), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  const bool ok = ::fstat(fd, &st) == 0;
  const int err = errno;
  ::close(fd);
  if (!ok) return Fail(err);
#else
  if (::fstatat(Fd(dir.value), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Fail(errno);
#endif
  node->kind = KindOf(st);
  node->id = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  node->permissions =
      Permissions{static_cast<std::uint32_t>(st.st_mode & 07777),
                  static_cast<std::uint32_t>(st.st_uid), static_cast<std::uint32_t>(st.st_gid)};
  return true;
}

bool SystemEnv::MoveReplaceIn(const DirHandle& dir, const std::string& from,
                              const std::string& to) {
  if (::renameat(Fd(dir.value), from.c_str(), Fd(dir.value), to.c_str()) != 0) return Fail(errno);
  return true;
}

bool SystemEnv::MoveNoReplaceIn(const DirHandle& dir, const std::string& from,
                                const std::string& to) {
  const int fd = Fd(dir.value);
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

bool SystemEnv::RemoveIn(const DirHandle& dir, const std::string& name) {
  if (::unlinkat(Fd(dir.value), name.c_str(), 0) != 0) return Fail(errno);
  return true;
}

bool SystemEnv::ListIn(const DirHandle& dir, std::vector<std::string>* names) {
  const bool listed = EachEntry(
      Fd(dir.value), [names](int, const struct dirent& entry) { names->push_back(entry.d_name); });
  if (!listed) names->clear();
  return listed;
}

bool SystemEnv::ListEntriesIn(const DirHandle& dir, std::vector<DirEntry>* entries) {
  const bool listed = EachEntry(Fd(dir.value), [entries](int fd, const struct dirent& entry) {
    entries->push_back(DirEntry{entry.d_name, ListedKind(fd, entry)});
  });
  if (!listed) {
    entries->clear();
    return false;
  }
  std::sort(entries->begin(), entries->end(),
            [](const DirEntry& a, const DirEntry& b) { return ListedBefore(a.name, b.name); });
  return true;
}

bool SystemEnv::OpenListedIn(const DirHandle& parent, const std::string& name, DirHandle* dir) {
  return OpenDirectoryIn(parent, name, dir);
}

bool SystemEnv::DirectoryId(const DirHandle& dir, FileId* id) {
  struct stat st {};
  if (::fstat(Fd(dir.value), &st) != 0) return Fail(errno);
  *id = IdOfStat(st);
  return true;
}

bool SystemEnv::FollowIn(const DirHandle& dir, const std::string& name, FollowedLink* link) {
  // Where the lookup stands: a handle on a directory, and the directories it lies below as far
  // as the lookup has seen them, that one last.
  OwnedFd here(::openat(Fd(dir.value), ".", kWayFlags));
  if (here.get() < 0) return Fail(errno);
  struct stat st {};
  if (::fstat(here.get(), &st) != 0) return Fail(errno);
  std::vector<FileId> below{IdOfStat(st)};
  std::string shown = dir.path;
  std::vector<std::string> pending{name};  // the components still to take, the next one last
  const uid_t user = ::geteuid();
  bool trusted = true;
  int links = 0;
  FollowedLink found;
  found.kind = NodeKind::kDirectory;
  found.name = ".";  // unless a last component names something in `here`
  while (!pending.empty()) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == "..") {
      OwnedFd up(::openat(here.get(), "..", kWayFlags));
      if (up.get() < 0) return Fail(errno);
      if (::fstat(up.get(), &st) != 0) return Fail(errno);
      const FileId upId = IdOfStat(st);
      // Where it came down from, unless that was moved meanwhile: then only where it is now is
      // known.
      if (below.size() > 1 && below[below.size() - 2] == upId) {
        below.pop_back();
      } else {
        below.assign(1, upId);
      }
      here = std::move(up);
      shown = JoinShown(shown, "..");
      continue;
    }
    Step step;
    if (!TakeStep(here.get(), part, &step)) return false;
    if (S_ISLNK(step.st.st_mode)) {
      if (++links > kMostLinks) return Fail(ELOOP);
      if (step.st.st_uid != user && step.st.st_uid != 0) trusted = false;
      if (step.target[0] == '/') {
        here.Reset(::open("/", kWayFlags));
        if (here.get() < 0) return Fail(errno);
        if (::fstat(here.get(), &st) != 0) return Fail(errno);
        below.assign(1, IdOfStat(st));
        shown = "/";
      }
      PushComponents(step.target, &pending);
      continue;
    }
    if (pending.empty()) {
      found.kind = KindOf(step.st);
      found.name = part;
      break;
    }
    if (!S_ISDIR(step.st.st_mode)) return Fail(ENOTDIR);
    here = std::move(step.fd);
    below.push_back(IdOfStat(step.st));
    shown = JoinShown(shown, part);
  }
  found.dir.value = here.Release();
  found.dir.path = shown;
  found.below = std::move(below);
  found.trusted = trusted;
  *link = std::move(found);
  return true;
}

bool SplitAtLastSeparator(const std::string& path, std::string* dir, std::string* leaf) {
  const std::size_t at = path.rfind('/');
  if (at == std::string::npos) return false;
  *dir = path.substr(0, at);
  *leaf = path.substr(at + 1);
  return true;
}

bool SystemEnv::ProcessEnded(std::uint64_t pid) {
  // 0 would ask about this process's group; a number past pid_t is no process's.
  if (pid == 0 || pid > static_cast<std::uint64_t>(INT_MAX)) return Fail(EINVAL);
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return false;
  if (errno == ESRCH) return true;
  // EPERM: it runs, as another user.
  return Fail(errno);
}

}  // namespace tzk::platform
