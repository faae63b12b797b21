// tzk mount and tzk unmount: the package opened and its tree built here, served by the FUSE loop
// of mount/serve.h, and unmounted through fusermount3.
#include <dirent.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <tzk/platform/output.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "driver/commands.h"
#include "driver/mount.h"
#include "driver/progress.h"
#include "mount/serve.h"
#include "mount/tree.h"
#include "read/held_file.h"

extern char** environ;

namespace tzk::cli {

namespace {

constexpr long kFuseSuperMagic = 0x65735546;
constexpr const char* kNotServed =
    "tzk: %s of %s %s not served and %zu %s served under another name; "
    "tzk mount %s --list-hidden lists them\n";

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

}  // namespace

int Mount(const MountOptions& options) {
  std::optional<Package> opened = OpenPackage(options.package);
  if (!opened) return kFailed;
  mount::Tree tree = mount::Tree::Build(opened->Entries(), read::HeldFileOf(*opened).size);
  if (options.listHidden) {
    for (const std::string& line : mount::DescribeHidden(tree, opened->Entries())) {
      const std::string shown = platform::Escaped(line) + "\n";
      std::fwrite(shown.data(), 1, shown.size(), stdout);
    }
    return kSucceeded;
  }
  if (!IsEmptyDirectory(options.mountpoint)) return kFailed;
  if (::access("/dev/fuse", F_OK) != 0) {
    SayOwn("tzk: FUSE is not available here: /dev/fuse is missing\n");
    return kFailed;
  }
  const std::size_t hidden = tree.hidden().size();
  const std::size_t renamed = tree.renamed().size();
  std::error_code error;
  mount::ServeOptions serve;
  // Absolute, both: a mount runs in "/" once it serves.
  serve.packagePath = std::filesystem::absolute(options.package, error).string();
  serve.mountpoint = std::filesystem::absolute(options.mountpoint, error).string();
  serve.foreground = options.foreground;
  serve.allowOther = options.allowOther;
  serve.mounted = [&] {
    if (hidden + renamed > 0) {
      SayOwn(kNotServed, Counted(static_cast<std::int64_t>(hidden), "resource").c_str(),
             options.package.c_str(), hidden == 1 ? "is" : "are", renamed,
             renamed == 1 ? "is" : "are", options.package.c_str());
    }
  };
  serve.say = [](const std::string& line) { SayOwn("%s", line.c_str()); };
  switch (mount::Serve(*opened, std::move(tree), serve)) {
    case mount::ServeResult::kUnmounted:
      return kSucceeded;
    case mount::ServeResult::kCannotLook:
      SayOwn("tzk: %s: %s\n", options.package.c_str(), std::strerror(errno));
      return kFailed;
    case mount::ServeResult::kNoSession:
      SayOwn("tzk: could not start FUSE for %s\n", options.package.c_str());
      return kFailed;
    case mount::ServeResult::kNotMounted:
      SayOwn("tzk: could not mount %s at %s (is FUSE installed, and may this user mount?)\n",
             options.package.c_str(), serve.mountpoint.c_str());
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
