// The FUSE file system of tzk mount: the low-level API, inode N being node N - 1 of the tree,
// answered by a multi-threaded loop. Every time of every node is the package file's modification
// time. Every node has the package file's owner, group and read bits (a folder may be searched
// wherever it may be read), so that the kernel's checks (default_permissions) let in through the
// mount exactly whom the package file lets read it, whoever mounted it.
//
// The API of libfuse 3.12 where the build has it (CMakeLists.txt here says), so that the loop's
// configuration is the mount's own to free; else that of 3.1.
#ifdef TZK_FUSE_312
#define FUSE_USE_VERSION 312
#else
#define FUSE_USE_VERSION 31
#endif
#include "mount/serve.h"

#include <fuse_lowlevel.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <syslog.h>
#include <tzk/platform/cancel.h>
#include <tzk/platform/output.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "read/held_file.h"

namespace tzk::mount {

namespace {

// The tree never changes while mounted, so the kernel may keep what it learnt for a while.
constexpr double kCacheSeconds = 10.0;

// What the operations answer from; one for the whole mount, shared by its threads.
struct Served {
  const Package* package = nullptr;
  int fd = -1;            // the package's own, which replies of data are read from
  std::int64_t size = 0;  // the package file's
  mount::Tree tree;
  std::string path;  // absolute: a mount in the background runs in "/"
  platform::FileId id;
  struct timespec time {};
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t readBits = 0;  // of owner, group and other
  bool background = false;
  std::atomic<std::int64_t> nextLook{0};  // when the package's path is looked at next, in ms
  std::atomic<bool> told{false};
  std::function<void(const std::string&)> say;  // in the foreground
};

Served& Of(fuse_req_t request) { return *static_cast<Served*>(fuse_req_userdata(request)); }

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// At most once a second: whether the package's path still names the file served. Said once,
// on standard error, or to the system log in the background.
void LookAtPackage(Served& served) {
  if (served.told.load(std::memory_order_relaxed)) return;
  const std::int64_t now = NowMs();
  std::int64_t next = served.nextLook.load();
  if (now < next || !served.nextLook.compare_exchange_strong(next, now + 1000)) return;
  platform::FileId id;
  if (platform::GetFileId(served.path, &id) && id == served.id) return;
  if (served.told.exchange(true)) return;
  constexpr const char* kReplaced =
      "tzk: mount: %s is no longer the package mounted (replaced or removed); the mount goes on "
      "serving the package as it was when mounted\n";
  if (served.background) {
    syslog(LOG_WARNING, kReplaced, platform::Escaped(served.path).c_str());
  } else if (served.say) {
    std::vector<char> line(std::strlen(kReplaced) + served.path.size() + 1);
    std::snprintf(line.data(), line.size(), kReplaced, served.path.c_str());
    served.say(line.data());
  }
}

// The node of inode `ino`, if there is one.
std::optional<std::uint32_t> NodeOf(const Served& served, fuse_ino_t ino) {
  if (ino == 0 || ino > served.tree.size()) return std::nullopt;
  return static_cast<std::uint32_t>(ino - 1);
}

struct stat Attributes(const Served& served, std::uint32_t index) {
  const mount::Node& node = served.tree.node(index);
  struct stat st {};
  st.st_ino = index + 1;
  st.st_uid = served.uid;
  st.st_gid = served.gid;
  st.st_atim = st.st_mtim = st.st_ctim = served.time;
  if (node.directory) {
    st.st_mode = S_IFDIR | served.readBits | (served.readBits >> 2);
    st.st_nlink = 2 + node.subdirectories;
  } else {
    st.st_mode = S_IFREG | served.readBits;
    st.st_nlink = 1;
    st.st_size = served.package->Entries()[node.entry].size;
    st.st_blocks = (st.st_size + 511) / 512;
  }
  return st;
}

void Lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
  Served& served = Of(request);
  LookAtPackage(served);
  const std::optional<std::uint32_t> dir = NodeOf(served, parent);
  if (!dir || !served.tree.node(*dir).directory) {
    fuse_reply_err(request, ENOTDIR);
    return;
  }
  fuse_entry_param entry{};
  entry.entry_timeout = kCacheSeconds;  // a name that is not there stays away too
  if (const std::optional<std::uint32_t> child = served.tree.Lookup(*dir, name)) {
    entry.ino = *child + 1;
    entry.attr = Attributes(served, *child);
    entry.attr_timeout = kCacheSeconds;
  }
  fuse_reply_entry(request, &entry);
}

void GetAttr(fuse_req_t request, fuse_ino_t ino, fuse_file_info*) {
  Served& served = Of(request);
  LookAtPackage(served);
  const std::optional<std::uint32_t> node = NodeOf(served, ino);
  if (!node) {
    fuse_reply_err(request, ENOENT);
    return;
  }
  const struct stat st = Attributes(served, *node);
  fuse_reply_attr(request, &st, kCacheSeconds);
}

void OpenDir(fuse_req_t request, fuse_ino_t ino, fuse_file_info* info) {
  Served& served = Of(request);
  LookAtPackage(served);
  const std::optional<std::uint32_t> node = NodeOf(served, ino);
  if (!node) {
    fuse_reply_err(request, ENOENT);
  } else if (!served.tree.node(*node).directory) {
    fuse_reply_err(request, ENOTDIR);
  } else {
    info->keep_cache = 1;
    fuse_reply_open(request, info);
  }
}

// "." and "..", then the children by name; the offset of each is its place in that list + 1.
// With `plus`, each with its attributes, as a lookup gives them, so that a walk of the tree
// (find, ls -l, diff -r) needs no lookup of its own for each name. Nothing is ever forgotten:
// the nodes live as long as the mount, so the lookup counts these add need no keeping.
void ReadDirectory(fuse_req_t request, fuse_ino_t ino, size_t size, off_t offset, bool plus) {
  const Served& served = Of(request);
  const std::uint32_t index = static_cast<std::uint32_t>(ino - 1);
  const mount::Node& dir = served.tree.node(index);
  std::vector<char> buffer(size);
  std::size_t used = 0;
  const std::size_t total = dir.children.size() + 2;
  for (std::size_t i = static_cast<std::size_t>(offset); i < total; ++i) {
    const std::uint32_t at = i == 0 ? index : i == 1 ? dir.parent : dir.children[i - 2];
    const char* name = i == 0 ? "." : i == 1 ? ".." : served.tree.node(at).name.c_str();
    char* place = buffer.data() + used;
    const off_t next = static_cast<off_t>(i + 1);
    std::size_t length;
    if (plus) {
      fuse_entry_param entry{};
      entry.ino = at + 1;
      entry.attr = Attributes(served, at);
      entry.attr_timeout = entry.entry_timeout = kCacheSeconds;
      length = fuse_add_direntry_plus(request, place, size - used, name, &entry, next);
    } else {
      struct stat st {};
      st.st_ino = at + 1;
      st.st_mode = served.tree.node(at).directory ? S_IFDIR : S_IFREG;
      length = fuse_add_direntry(request, place, size - used, name, &st, next);
    }
    if (length > size - used) break;
    used += length;
  }
  fuse_reply_buf(request, buffer.data(), used);
}

void ReadDir(fuse_req_t request, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
  ReadDirectory(request, ino, size, offset, /*plus=*/false);
}

void ReadDirPlus(fuse_req_t request, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
  ReadDirectory(request, ino, size, offset, /*plus=*/true);
}

void Open(fuse_req_t request, fuse_ino_t ino, fuse_file_info* info) {
  Served& served = Of(request);
  LookAtPackage(served);
  const std::optional<std::uint32_t> node = NodeOf(served, ino);
  if (!node) {
    fuse_reply_err(request, ENOENT);
  } else if ((info->flags & O_ACCMODE) != O_RDONLY || (info->flags & O_TRUNC) != 0) {
    fuse_reply_err(request, EROFS);
  } else if (served.tree.node(*node).directory) {
    fuse_reply_err(request, EISDIR);
  } else {
    info->keep_cache = 1;  // the bytes served never change
    fuse_reply_open(request, info);
  }
}

// Straight from the package file, at the resource's offset; nothing past its end. The reply is
// read from the package's descriptor by libfuse itself, spliced into the kernel's buffer where
// the system can, so the bytes are not copied through a buffer of ours. The tree serves only
// entries whose data lies inside the file.
void Read(fuse_req_t request, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
  const Served& served = Of(request);
  const mount::Node& node = served.tree.node(static_cast<std::uint32_t>(ino - 1));
  const Entry& entry = served.package->Entries()[node.entry];
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= entry.size) {
    fuse_reply_buf(request, nullptr, 0);
    return;
  }
  const std::uint64_t left = entry.size - static_cast<std::uint64_t>(offset);
  fuse_bufvec data{};  // one buffer, as FUSE_BUFVEC_INIT makes it
  data.count = 1;
  data.buf[0].size = static_cast<size_t>(std::min<std::uint64_t>(size, left));
  data.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
  data.buf[0].fd = served.fd;
  data.buf[0].pos = static_cast<off_t>(entry.offset) + offset;
  fuse_reply_data(request, &data, FUSE_BUF_SPLICE_MOVE);
}

void StatFs(fuse_req_t request, fuse_ino_t) {
  const Served& served = Of(request);
  struct statvfs st {};
  st.f_bsize = st.f_frsize = 4096;
  st.f_blocks = static_cast<fsblkcnt_t>((served.size + 4095) / 4096);
  st.f_files = served.tree.size();
  st.f_namemax = 255;
  st.f_flag = ST_RDONLY;
  fuse_reply_statfs(request, &st);
}

void ReadOnly(fuse_req_t request) { fuse_reply_err(request, EROFS); }

// Reads of up to 1 MiB, and read-ahead as far: fewer round trips for large resources.
void Init(void*, fuse_conn_info* connection) {
  connection->max_write = 1u << 20;  // which sets the largest request, reads included
  connection->max_readahead = 1u << 20;
  // Replies of data spliced from the package's descriptor, where the kernel takes them.
  connection->want |= connection->capable & FUSE_CAP_SPLICE_WRITE;
}

fuse_lowlevel_ops Operations() {
  fuse_lowlevel_ops ops{};
  ops.init = Init;
  ops.lookup = Lookup;
  ops.getattr = GetAttr;
  ops.opendir = OpenDir;
  ops.readdir = ReadDir;
  ops.readdirplus = ReadDirPlus;
  ops.open = Open;
  ops.read = Read;
  ops.statfs = StatFs;
  // Nothing changes a package through its mount.
  ops.setattr = [](fuse_req_t r, fuse_ino_t, struct stat*, int, fuse_file_info*) { ReadOnly(r); };
  ops.mknod = [](fuse_req_t r, fuse_ino_t, const char*, mode_t, dev_t) { ReadOnly(r); };
  ops.mkdir = [](fuse_req_t r, fuse_ino_t, const char*, mode_t) { ReadOnly(r); };
  ops.unlink = [](fuse_req_t r, fuse_ino_t, const char*) { ReadOnly(r); };
  ops.rmdir = [](fuse_req_t r, fuse_ino_t, const char*) { ReadOnly(r); };
  ops.symlink = [](fuse_req_t r, const char*, fuse_ino_t, const char*) { ReadOnly(r); };
  ops.rename = [](fuse_req_t r, fuse_ino_t, const char*, fuse_ino_t, const char*, unsigned) {
    ReadOnly(r);
  };
  ops.link = [](fuse_req_t r, fuse_ino_t, fuse_ino_t, const char*) { ReadOnly(r); };
  ops.write = [](fuse_req_t r, fuse_ino_t, const char*, size_t, off_t, fuse_file_info*) {
    ReadOnly(r);
  };
  ops.create = [](fuse_req_t r, fuse_ino_t, const char*, mode_t, fuse_file_info*) { ReadOnly(r); };
  ops.setxattr = [](fuse_req_t r, fuse_ino_t, const char*, const char*, size_t, int) {
    ReadOnly(r);
  };
  ops.removexattr = [](fuse_req_t r, fuse_ino_t, const char*) { ReadOnly(r); };
  ops.fallocate = [](fuse_req_t r, fuse_ino_t, int, off_t, off_t, fuse_file_info*) { ReadOnly(r); };
  return ops;
}

// A value of a -o option: its commas and backslashes escaped.
std::string OptionValue(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == ',' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// A session for `served`, its options read-only and permissions checked by the kernel.
fuse_session* NewSession(Served& served, bool allowOther) {
  std::string options = "ro,default_permissions,subtype=tzk,fsname=" + OptionValue(served.path);
  if (allowOther) options += ",allow_other";
  std::vector<std::string> words = {"tzk", "-o", options};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  fuse_args args = FUSE_ARGS_INIT(static_cast<int>(argv.size()), argv.data());
  const fuse_lowlevel_ops ops = Operations();
  fuse_session* session = fuse_session_new(&args, &ops, sizeof ops, &served);
  fuse_opt_free_args(&args);
  return session;
}

// The mount's stop signals are FUSE's: tzk's own handlers, which only ask for cancelling (and so
// would fail every read), make way for those that end the loop. False when a stop signal came
// before that.
bool TakeStopSignals(fuse_session* session) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, SIG_DFL);
  if (platform::StopSignal() != 0) return false;
  return fuse_set_signal_handlers(session) == 0;
}

// The multi-threaded loop, until unmounted or stopped: 0, a signal's number, or -errno.
int Loop(fuse_session* session) {
#ifdef TZK_FUSE_312
  fuse_loop_config* config = fuse_loop_cfg_create();
  const int result = fuse_session_loop_mt(session, config);
  fuse_loop_cfg_destroy(config);
  return result;
#else
  return fuse_session_loop_mt(session, 0);
#endif
}

// Mounts `served` at the mount point, goes to the background unless in the foreground, and
// serves until unmounted.
ServeResult MountAndServe(Served& served, const ServeOptions& options) {
  fuse_session* session = NewSession(served, options.allowOther);
  if (session == nullptr) return ServeResult::kNoSession;
  ServeResult result = ServeResult::kStopped;
  if (TakeStopSignals(session)) {
    if (fuse_session_mount(session, options.mountpoint.c_str()) != 0) {
      result = ServeResult::kNotMounted;
    } else {
      if (options.mounted) options.mounted();
      std::fflush(stderr);
      served.background = !options.foreground;
      fuse_daemonize(options.foreground ? 1 : 0);
      if (served.background) openlog("tzk", LOG_PID, LOG_DAEMON);
      result = Loop(session) < 0 ? ServeResult::kLoopFailed : ServeResult::kUnmounted;
      fuse_session_unmount(session);
    }
    fuse_remove_signal_handlers(session);
  }
  fuse_session_destroy(session);
  return result;
}

}  // namespace

ServeResult Serve(const Package& package, Tree tree, const ServeOptions& options) {
  const read::HeldFile held = read::HeldFileOf(package);
  // Of the file opened, not of whatever its path names by now; first, so that errno is still the
  // call's when this returns.
  struct stat st {};
  if (::fstat(static_cast<int>(held.systemHandle), &st) != 0) return ServeResult::kCannotLook;
  Served served;
  served.package = &package;
  served.fd = static_cast<int>(held.systemHandle);
  served.size = held.size;
  served.tree = std::move(tree);
  served.path = options.packagePath;
  served.id = held.id;
  served.say = options.say;
  served.time = st.st_mtim;
  served.uid = st.st_uid;
  served.gid = st.st_gid;
  served.readBits = st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
  return MountAndServe(served, options);
}

}  // namespace tzk::mount
