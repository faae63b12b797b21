// tzk mount and tzk unmount: the layers opened and the tree of their merged view built here,
// served by the FUSE loop of mount/serve.h, and unmounted through fusermount3.
#include <dirent.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <tzk/platform/output.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "driver/commands.h"
#include "driver/mount.h"
#include "driver/progress.h"
#include "mount/layers.h"
#include "mount/serve.h"

extern char** environ;

namespace tzk::cli {

namespace {

constexpr long kFuseSuperMagic = 0x65735546;
constexpr const char* kNotServed =
    "tzk: %s of %s %s not served and %zu %s served under another name; "
    "tzk mount %s --list-hidden lists them\n";

// Whether `path` names a directory with nothing in it, saying nothing.
bool NamesAnEmptyDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_directory(path, error) && std::filesystem::is_empty(path, error) &&
         !error;
}

// Whether `mountpoint` is an empty directory; says why not.
bool IsEmptyDirectory(const std::string& mountpoint) {
  struct stat st {};
  if (::stat(mountpoint.c_str(), &st) != 0) {
    SayOwn("tzk: %s: %s\n", mountpoint.c_str(), std::strerror(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    SayOwn("tzk: the mount point is not a directory: %s\n", mountpoint.c_str());
    return false;
  }
  DIR* dir = ::opendir(mountpoint.c_str());
  if (dir == nullptr) {
    SayOwn("tzk: %s: %s\n", mountpoint.c_str(), std::strerror(errno));
    return false;
  }
  bool empty = true;
  while (const dirent* item = ::readdir(dir)) {
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) empty = false;
  }
  ::closedir(dir);
  if (!empty) SayOwn("tzk: the mount point is not an empty directory: %s\n", mountpoint.c_str());
  return empty;
}

// Whether the mount point is a folder layer or lies inside one, which would be a loop: the
// mount would serve itself. Compared by identity, each folder on the way up from the mount
// point's real path with each folder layer; says which.
bool IsInsideALayer(const Overlay& overlay, const std::string& mountpoint) {
  std::vector<platform::FileId> folders;
  for (std::size_t l = 0; l < overlay.Layers().size(); ++l) {
    platform::FileId id;
    if (overlay.PackageOf(l) == nullptr && platform::GetFileId(overlay.Layers()[l].string(), &id)) {
      folders.push_back(id);
    }
  }
  std::error_code error;
  std::filesystem::path at = std::filesystem::canonical(mountpoint, error);
  if (error) return false;  // IsEmptyDirectory says why it cannot be looked at
  for (bool itself = true;; itself = false) {
    platform::FileId id;
    if (platform::GetFileId(at.string(), &id) &&
        std::find(folders.begin(), folders.end(), id) != folders.end()) {
      SayOwn(itself ? "tzk: the mount point is one of the layers: %s\n"
                    : "tzk: the mount point is inside a folder layer: %s\n",
             mountpoint.c_str());
      return true;
    }
    if (at == at.parent_path()) return false;
    at = at.parent_path();
  }
}

// The layers, joined with " ", for the lines that name them all.
std::string Joined(const std::vector<std::string>& layers) {
  std::string joined;
  for (const std::string& layer : layers) joined += (joined.empty() ? "" : " ") + layer;
  return joined;
}

}  // namespace

int Mount(const MountOptions& given) {
  MountOptions options = given;
  // The last word is the mount point. With --list-hidden there need be none; a last word that
  // is an empty directory is taken for one there too, as it holds no layer's names anyway.
  if (!options.listHidden ||
      (options.layers.size() > 1 && NamesAnEmptyDirectory(options.layers.back()))) {
    options.mountpoint = options.layers.back();
    options.layers.pop_back();
  }
  std::optional<Overlay> opened = OpenLayers(options.layers);
  if (!opened) return kFailed;
  mount::Layered layered = mount::BuildLayered(*opened);
  if (options.listHidden) {
    for (const std::string& line : mount::DescribeHidden(*opened, layered)) {
      const std::string shown = platform::Escaped(line) + "\n";
      std::fwrite(shown.data(), 1, shown.size(), stdout);
    }
    return kSucceeded;
  }
  if (IsInsideALayer(*opened, options.mountpoint)) return kFailed;
  if (!IsEmptyDirectory(options.mountpoint)) return kFailed;
  if (::access("/dev/fuse", F_OK) != 0) {
    SayOwn("tzk: FUSE is not available here: /dev/fuse is missing\n");
    return kFailed;
  }
  const std::size_t hidden = layered.tree.hidden().size();
  const std::size_t renamed = layered.tree.renamed().size();
  const std::string layers = Joined(options.layers);
  std::error_code error;
  mount::ServeOptions serve;
  // Absolute, all: a mount runs in "/" once it serves.
  for (const std::string& layer : options.layers) {
    serve.layerPaths.push_back(std::filesystem::absolute(layer, error).string());
  }
  serve.mountpoint = std::filesystem::absolute(options.mountpoint, error).string();
  serve.foreground = options.foreground;
  serve.allowOther = options.allowOther;
  serve.mounted = [&] {
    if (hidden + renamed > 0) {
      SayOwn(kNotServed, Counted(static_cast<std::int64_t>(hidden), "resource").c_str(),
             layers.c_str(), hidden == 1 ? "is" : "are", renamed, renamed == 1 ? "is" : "are",
             layers.c_str());
    }
  };
  serve.say = [](const std::string& line) { SayOwn("%s", line.c_str()); };
  std::size_t failedLayer = 0;
  switch (mount::Serve(*opened, std::move(layered), serve, &failedLayer)) {
    case mount::ServeResult::kUnmounted:
      return kSucceeded;
    case mount::ServeResult::kCannotLook:
      SayOwn("tzk: %s: %s\n", options.layers[failedLayer].c_str(), std::strerror(errno));
      return kFailed;
    case mount::ServeResult::kNoSession:
      SayOwn("tzk: could not start FUSE for %s\n", layers.c_str());
      return kFailed;
    case mount::ServeResult::kNotMounted:
      SayOwn("tzk: could not mount %s at %s (is FUSE installed, and may this user mount?)\n",
             layers.c_str(), serve.mountpoint.c_str());
      return kFailed;
    case mount::ServeResult::kStopped:
    case mount::ServeResult::kLoopFailed:
      break;
  }
  return kFailed;
}

int Unmount(const std::string& mountpoint) {
  std::error_code error;
  // Absolute, so that no mount point is taken for an option.
  std::string path = std::filesystem::absolute(mountpoint, error).string();
  std::string program = "fusermount3", flag = "-u";
  char* argv[] = {program.data(), flag.data(), path.data(), nullptr};
  pid_t child = 0;
  const int spawned = ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ);
  if (spawned == 0) {
    int wait = 0;
    while (::waitpid(child, &wait, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wait) && WEXITSTATUS(wait) == 0) return kSucceeded;
    SayOwn("tzk: fusermount3 could not unmount %s\n", mountpoint.c_str());
    return kFailed;
  }
  if (spawned != ENOENT || ::geteuid() != 0) {
    SayOwn("tzk: could not run fusermount3 (%s); it comes with fuse3\n", std::strerror(spawned));
    return kFailed;
  }
  // Root without fusermount3: the system's own unmount, of a FUSE mount only.
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0 || fs.f_type != kFuseSuperMagic) {
    SayOwn("tzk: not a FUSE mount: %s\n", mountpoint.c_str());
    return kFailed;
  }
  if (::umount2(path.c_str(), 0) != 0) {
    SayOwn("tzk: could not unmount %s: %s\n", mountpoint.c_str(), std::strerror(errno));
    return kFailed;
  }
  return kSucceeded;
}

}  // namespace tzk::cli
