// The FUSE file system of tzk mount: the low-level API, inode N being node N - 1 of the tree,
// answered by one loop on one thread. A file from a package has the package file's modification
// time, owner, group and read bits; a loose file its own, as they were when mounted. A folder may
// be searched wherever it may be read, and has the first layer's time, owner and group, and read
// bits that every layer grants too (FolderLook says how), so that the kernel's checks
// (default_permissions) let in through the mount exactly whom the layers let read it, whoever
// mounted it.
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
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "overlay/overlay_state.h"
#include "platform/fs.h"
#include "read/held_file.h"

namespace tzk::mount {

namespace {

// The tree never changes while mounted (the packages are served as opened, the loose files as
// they were when mounted), so the kernel may keep what it learnt, names, attributes and
// listings, for as long as the mount lives: a day at a time, which it counts again from each
// use.
constexpr double kCacheSeconds = 86400.0;
constexpr mode_t kAllRead = S_IRUSR | S_IRGRP | S_IROTH;

// Whom a node lets in, and its time.
struct Look {
  struct timespec time {};
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t readBits = 0;  // of owner, group and other
};

// A layer as served: its look, and for a package the descriptor replies of data are read from.
struct ServedLayer {
  Look look;
  int fd = -1;          // a package's own; -1 for a loose layer
  std::string path;     // absolute: a mount in the background runs in "/"
  platform::FileId id;  // a package's, as opened
};

// What the operations answer from; one for the whole mount, shared by its threads.
struct Served {
  const Overlay* overlay = nullptr;
  std::vector<ServedLayer> layers;
  std::unordered_map<std::uint32_t, Look> loose;  // a loose file's, by its node
  Look folders;
  std::int64_t size = 0;  // of every layer's data, for statfs
  mount::Layered layered;
  bool background = false;
  // The kernel opens files and folders without asking, once told so by a first open that says
  // there is no such call (ENOSYS): two round trips fewer for every file read and every folder
  // listed. It keeps their pages and listings then, as keep_cache and cache_readdir would.
  bool noOpen = false;
  bool noOpenDir = false;
  std::atomic<std::int64_t> nextLook{0};  // when the packages' paths are looked at next, in ms
  std::atomic<bool> told{false};
  std::function<void(const std::string&)> say;  // in the foreground

  const mount::Tree& tree() const { return layered.tree; }
  LayerEntry ServedEntry(const mount::Node& node) const { return layered.entries[node.entry]; }
};

Served& Of(fuse_req_t request) { return *static_cast<Served*>(fuse_req_userdata(request)); }

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The package of a layer whose path no longer names the file served; null when every one does.
const ServedLayer* ReplacedPackage(const Served& served) {
  for (const ServedLayer& layer : served.layers) {
    if (layer.fd < 0) continue;
    platform::FileId id;
    if (!platform::GetFileId(layer.path, &id) || id != layer.id) return &layer;
  }
  return nullptr;
}

// At most once a second: whether the packages' paths still name the files served. Said once,
// on standard error, or to the system log in the background.
void LookAtPackage(Served& served) {
  if (served.told.load(std::memory_order_relaxed)) return;
  const std::int64_t now = NowMs();
  std::int64_t next = served.nextLook.load();
  if (now < next || !served.nextLook.compare_exchange_strong(next, now + 1000)) return;
  const ServedLayer* replaced = ReplacedPackage(served);
  if (replaced == nullptr) return;
  if (served.told.exchange(true)) return;
  constexpr const char* kReplaced =
      "tzk: mount: %s is no longer the package mounted (replaced or removed); the mount goes on "
      "serving the package as it was when mounted\n";
  if (served.background) {
    syslog(LOG_WARNING, kReplaced, platform::Escaped(replaced->path).c_str());
  } else if (served.say) {
    std::vector<char> line(std::strlen(kReplaced) + replaced->path.size() + 1);
    std::snprintf(line.data(), line.size(), kReplaced, replaced->path.c_str());
    served.say(line.data());
  }
}

// The node of inode `ino`, if there is one.
std::optional<std::uint32_t> NodeOf(const Served& served, fuse_ino_t ino) {
  if (ino == 0 || ino > served.tree().size()) return std::nullopt;
  return static_cast<std::uint32_t>(ino - 1);
}

const Look& LookOf(const Served& served, std::uint32_t index) {
  const mount::Node& node = served.tree().node(index);
  if (node.directory) return served.folders;
  const ServedLayer& layer = served.layers[served.ServedEntry(node).layer];
  if (layer.fd >= 0) return layer.look;
  return served.loose.at(index);
}

struct stat Attributes(const Served& served, std::uint32_t index) {
  const mount::Node& node = served.tree().node(index);
  const Look& look = LookOf(served, index);
  struct stat st {};
  st.st_ino = index + 1;
  st.st_uid = look.uid;
  st.st_gid = look.gid;
  st.st_atim = st.st_mtim = st.st_ctim = look.time;
  if (node.directory) {
    st.st_mode = S_IFDIR | look.readBits | (look.readBits >> 2);
    st.st_nlink = 2 + node.subdirectories;
  } else {
    st.st_mode = S_IFREG | look.readBits;
    st.st_nlink = 1;
    st.st_size = EntryOf(*served.overlay, served.ServedEntry(node)).size;
    st.st_blocks = (st.st_size + 511) / 512;
  }
  return st;
}

void Lookup(fuse_req_t request, fuse_ino_t parent, const char* name) {
  Served& served = Of(request);
  LookAtPackage(served);
  const std::optional<std::uint32_t> dir = NodeOf(served, parent);
  if (!dir || !served.tree().node(*dir).directory) {
    fuse_reply_err(request, ENOTDIR);
    return;
  }
  fuse_entry_param entry{};
  entry.entry_timeout = kCacheSeconds;  // a name that is not there stays away too
  if (const std::optional<std::uint32_t> child = served.tree().Lookup(*dir, name)) {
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
  if (served.noOpenDir) return static_cast<void>(fuse_reply_err(request, ENOSYS));
  LookAtPackage(served);
  const std::optional<std::uint32_t> node = NodeOf(served, ino);
  if (!node) {
    fuse_reply_err(request, ENOENT);
  } else if (!served.tree().node(*node).directory) {
    fuse_reply_err(request, ENOTDIR);
  } else {
    info->keep_cache = 1;
#if FUSE_MAJOR_VERSION > 3 || (FUSE_MAJOR_VERSION == 3 && FUSE_MINOR_VERSION >= 5)
    info->cache_readdir = 1;  // a listing read once is read from the kernel's cache after that
#endif
    fuse_reply_open(request, info);
  }
}

// "." and "..", then the children in listing order; the offset of each is its place in that
// list + 1.
// Plain entries, not readdirplus's with attributes: measured side by side (bench/README.md), a
// listing with attributes made du of 20,000 files ten times faster but find three times slower,
// its entries four times the size and so four times the requests; plain ones keep both find and
// du ahead of the peers.
void ReadDir(fuse_req_t request, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
  const Served& served = Of(request);
  const std::uint32_t index = static_cast<std::uint32_t>(ino - 1);
  const mount::Node& dir = served.tree().node(index);
  std::vector<char> buffer(size);
  std::size_t used = 0;
  const std::size_t total = dir.children.size() + 2;
  // A node's name is a component inside an entry's name: copied here to end in a NUL. The tree
  // serves no component longer than 255 bytes.
  char name[256];
  for (std::size_t i = static_cast<std::size_t>(offset); i < total; ++i) {
    const std::uint32_t at = i == 0 ? index : i == 1 ? dir.parent : dir.children[i - 2];
    const std::string_view text = i == 0   ? std::string_view(".")
                                  : i == 1 ? ".."
                                           : served.tree().node(at).name.view();
    const std::size_t length = std::min(text.size(), sizeof name - 1);
    std::memcpy(name, text.data(), length);
    name[length] = '\0';
    struct stat st {};
    st.st_ino = at + 1;
    st.st_mode = served.tree().node(at).directory ? S_IFDIR : S_IFREG;
    const std::size_t added = fuse_add_direntry(request, buffer.data() + used, size - used, name,
                                                &st, static_cast<off_t>(i + 1));
    if (added > size - used) break;
    used += added;
  }
  fuse_reply_buf(request, buffer.data(), used);
}

// Where the kernel opens without asking, the mount's being read-only ("ro") still refuses every
// open for writing or truncating, and the kernel's own checks the rest, before any request.
void Open(fuse_req_t request, fuse_ino_t ino, fuse_file_info* info) {
  Served& served = Of(request);
  if (served.noOpen) return static_cast<void>(fuse_reply_err(request, ENOSYS));
  LookAtPackage(served);
  const std::optional<std::uint32_t> node = NodeOf(served, ino);
  if (!node) {
    fuse_reply_err(request, ENOENT);
  } else if ((info->flags & O_ACCMODE) != O_RDONLY || (info->flags & O_TRUNC) != 0) {
    fuse_reply_err(request, EROFS);
  } else if (served.tree().node(*node).directory) {
    fuse_reply_err(request, EISDIR);
  } else {
    info->keep_cache = 1;  // the bytes served never change
    fuse_reply_open(request, info);
  }
}

// A loose file's bytes, through the Overlay: a file that is no longer the one mounted, or no
// longer its size, is an error, never other bytes.
void ReadLoose(fuse_req_t request, const Served& served, LayerEntry at, size_t size, off_t offset) {
  const Entry& entry = EntryOf(*served.overlay, at);
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, entry.size - offset));
  std::vector<char> buffer;
  try {
    buffer.resize(wanted);
  } catch (const std::bad_alloc&) {
    fuse_reply_err(request, ENOMEM);
    return;
  }
  const Result<std::size_t> got = served.overlay->ReadAt(
      Found(*served.overlay, at), static_cast<std::uint64_t>(offset), buffer.data(), buffer.size());
  if (!got) {
    fuse_reply_err(request, EIO);
    return;
  }
  fuse_reply_buf(request, buffer.data(), got.value());
}

// From a package straight from its file, at the resource's offset; nothing past its end. The
// reply is read from the package's descriptor by libfuse itself, spliced into the kernel's buffer
// where the system can, so the bytes are not copied through a buffer of ours. The tree serves
// only entries whose data lies inside the file.
void Read(fuse_req_t request, fuse_ino_t ino, size_t size, off_t offset, fuse_file_info*) {
  const Served& served = Of(request);
  const mount::Node& node = served.tree().node(static_cast<std::uint32_t>(ino - 1));
  const LayerEntry at = served.ServedEntry(node);
  const Entry& entry = EntryOf(*served.overlay, at);
  if (offset < 0 || static_cast<std::uint64_t>(offset) >= entry.size) {
    fuse_reply_buf(request, nullptr, 0);
    return;
  }
  const ServedLayer& layer = served.layers[at.layer];
  if (layer.fd < 0) return ReadLoose(request, served, at, size, offset);
  const std::uint64_t left = entry.size - static_cast<std::uint64_t>(offset);
  fuse_bufvec data{};  // one buffer, as FUSE_BUFVEC_INIT makes it
  data.count = 1;
  data.buf[0].size = static_cast<size_t>(std::min<std::uint64_t>(size, left));
  data.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
  data.buf[0].fd = layer.fd;
  data.buf[0].pos = static_cast<off_t>(entry.offset) + offset;
  fuse_reply_data(request, &data, FUSE_BUF_SPLICE_MOVE);
}

void StatFs(fuse_req_t request, fuse_ino_t) {
  const Served& served = Of(request);
  struct statvfs st {};
  st.f_bsize = st.f_frsize = 4096;
  st.f_blocks = static_cast<fsblkcnt_t>((served.size + 4095) / 4096);
  st.f_files = served.tree().size();
  st.f_namemax = 255;
  st.f_flag = ST_RDONLY;
  fuse_reply_statfs(request, &st);
}

void ReadOnly(fuse_req_t request) { fuse_reply_err(request, EROFS); }

// Reads and read-ahead of 128 KiB: measured against 1 MiB, a sequential read of a large resource
// took 15 % less time (bench/README.md), the kernel's read-ahead keeping the one loop busy.
void Init(void* data, fuse_conn_info* connection) {
  Served& served = *static_cast<Served*>(data);
  connection->max_write = 128u << 10;  // which sets the largest request, reads included
  connection->max_readahead = 128u << 10;
  // Replies of data spliced from the package's descriptor, where the kernel takes them.
  connection->want |= connection->capable & FUSE_CAP_SPLICE_WRITE;
#ifdef FUSE_CAP_NO_OPEN_SUPPORT
  served.noOpen = (connection->capable & FUSE_CAP_NO_OPEN_SUPPORT) != 0;
#endif
#ifdef FUSE_CAP_NO_OPENDIR_SUPPORT
  served.noOpenDir = (connection->capable & FUSE_CAP_NO_OPENDIR_SUPPORT) != 0;
#endif
}

fuse_lowlevel_ops Operations() {
  fuse_lowlevel_ops ops{};
  ops.init = Init;
  ops.lookup = Lookup;
  ops.getattr = GetAttr;
  ops.opendir = OpenDir;
  ops.readdir = ReadDir;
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
  std::string names;  // the layers, joined with ":"
  for (const ServedLayer& layer : served.layers) names += (names.empty() ? "" : ":") + layer.path;
  std::string options = "ro,default_permissions,subtype=tzk,fsname=" + OptionValue(names);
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

// One loop on one thread, until unmounted or stopped: 0, a signal's number, or -errno. Every
// reply of a package's bytes is spliced from its file without waiting on the disk for long
// (its pages are read ahead by the kernel), so a second thread bought nothing for readers
// on several threads and cost one reader alone 10 % (bench/README.md).
int Loop(fuse_session* session) { return fuse_session_loop(session); }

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

namespace {

Look LookOf(const struct stat& st) {
  return {st.st_mtim, st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & kAllRead)};
}

// How `other`, a layer's look or a folder's, narrows the folders' `look`.
void Narrow(Look* look, const Look& other) {
  if (other.uid == look->uid && other.gid == look->gid) {
    look->readBits &= other.readBits;
  } else if (other.readBits != kAllRead) {
    look->readBits = 0;
  }
}

// The folders' look: the first layer's, each of its read bits kept only where every other layer
// grants it too. A layer of the same owner and group grants the bits it has; one of another owner
// or group grants them all only when it lets everyone read it, and none otherwise, since whom its
// own bits let in is not whom the folder's would. So a folder lists no layer's names to anyone
// that layer would not let read them. Over one layer, that layer's.
Look FolderLook(const std::vector<ServedLayer>& layers) {
  Look look = layers.front().look;
  for (const ServedLayer& layer : layers) Narrow(&look, layer.look);
  return look;
}

// Every folder of loose layer `l` that holds its files, below the layer's own, narrows `look`
// as a layer does: a folder inside the layer that keeps others out keeps them out of the mount's
// folders too, rather than its names and files showing through them. False, errno saying why,
// when one cannot be looked at.
bool NarrowByLooseFolders(const Overlay& overlay, std::size_t l, Look* look) {
  const std::string root = overlay.Layers()[l].string();
  std::unordered_set<std::string> seen;
  for (const Entry& entry : OverlayAccess::Of(overlay).layers[l].Entries()) {
    const std::string_view name = entry.name.view();
    for (std::size_t slash = name.find('/'); slash != std::string_view::npos;
         slash = name.find('/', slash + 1)) {
      const auto folder = seen.emplace(name.substr(0, slash));
      if (!folder.second) continue;
      struct stat st {};
      if (::stat((root + "/" + *folder.first).c_str(), &st) != 0) return false;
      Narrow(look, LookOf(st));
    }
  }
  return true;
}

// Each loose file served, opened once to learn its look; one that is no longer the file it was
// at Open, or cannot be opened, lets no one read it (reading it would fail anyway).
bool LookAtLooseFiles(Served& served) try {
  const OverlayAccess::State& state = OverlayAccess::Of(*served.overlay);
  for (std::uint32_t index = 0; index < served.tree().size(); ++index) {
    const mount::Node& node = served.tree().node(index);
    if (node.directory) continue;
    const LayerEntry at = served.ServedEntry(node);
    if (served.layers[at.layer].fd >= 0) continue;
    Look look = served.layers[at.layer].look;
    look.readBits = 0;
    Result<platform::File> file = overlay::OpenLoose(state, Found(*served.overlay, at));
    struct stat st {};
    if (file && ::fstat(static_cast<int>(file.value().SystemHandle()), &st) == 0) {
      look = LookOf(st);
    }
    served.loose.emplace(index, look);
  }
  return true;
} catch (const std::bad_alloc&) {
  errno = ENOMEM;
  return false;
}

}  // namespace

ServeResult Serve(const Overlay& overlay, Layered layered, const ServeOptions& options,
                  std::size_t* failedLayer) {
  Served served;
  served.overlay = &overlay;
  served.layered = std::move(layered);
  served.say = options.say;
  for (std::size_t l = 0; l < overlay.Layers().size(); ++l) {
    *failedLayer = l;
    ServedLayer layer;
    layer.path =
        l < options.layerPaths.size() ? options.layerPaths[l] : overlay.Layers()[l].string();
    // Of the file opened, not of whatever its path names by now; errno is still the call's when
    // this returns.
    struct stat st {};
    if (const Package* package = overlay.PackageOf(l)) {
      const read::HeldFile held = read::HeldFileOf(*package);
      if (::fstat(static_cast<int>(held.systemHandle), &st) != 0) return ServeResult::kCannotLook;
      layer.fd = static_cast<int>(held.systemHandle);
      layer.id = held.id;
      served.size += held.size;
    } else if (::stat(overlay.Layers()[l].c_str(), &st) != 0) {
      return ServeResult::kCannotLook;
    }
    layer.look = LookOf(st);
    served.layers.push_back(std::move(layer));
  }
  served.folders = FolderLook(served.layers);
  for (std::size_t l = 0; l < overlay.Layers().size(); ++l) {
    *failedLayer = l;
    if (overlay.PackageOf(l) == nullptr && !NarrowByLooseFolders(overlay, l, &served.folders)) {
      return ServeResult::kCannotLook;
    }
  }
  for (const LayerEntry& at : served.layered.entries) {
    if (served.layers[at.layer].fd < 0) served.size += EntryOf(overlay, at).size;
  }
  if (!LookAtLooseFiles(served)) return ServeResult::kCannotLook;
  *failedLayer = 0;
  return MountAndServe(served, options);
}

}  // namespace tzk::mount
