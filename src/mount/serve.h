// The FUSE loop of tzk mount: a package served as a read-only folder through FUSE 3 (POSIX
// systems with libfuse 3 only; the build option TZK_MOUNT), the tree (mount/tree.h) its files
// and folders.
#pragma once

#include <tzk/package.h>

#include <functional>
#include <string>

#include "mount/tree.h"

namespace tzk::mount {

struct ServeOptions {
  std::string packagePath;  // absolute: a mount in the background runs in "/"
  std::string mountpoint;   // absolute: an empty directory
  bool foreground = false;
  bool allowOther = false;  // other users see the mount too (user_allow_other in /etc/fuse.conf)
  // Called once the mount stands, before it goes to the background: the last moment at which
  // the caller's standard error is there to be said anything on.
  std::function<void()> mounted;
  // Says a line while the mount serves in the foreground, once: that the package's path no
  // longer names the file served. In the background the line goes to the system log.
  std::function<void(const std::string& line)> say;
};

enum class ServeResult {
  kUnmounted,   // served until unmounted, or until a stop signal unmounted it
  kCannotLook,  // the package's file could not be looked at (errno says why)
  kNoSession,   // FUSE could not be started
  kStopped,     // a stop signal came before the mount
  kNotMounted,  // FUSE could not mount at the mount point
  kLoopFailed,  // the loop ended in a failure
};

// Mounts `tree`, made of `package`'s entries, at `options.mountpoint` and serves it until it is
// unmounted: in the background once mounted, or in the foreground until then. Every node has the
// times, the owner, the group and the read bits of the file the Package holds; the bytes are
// read from that file by the kernel itself (read::HeldFileOf). `package` must outlive the call.
ServeResult Serve(const Package& package, Tree tree, const ServeOptions& options);

}  // namespace tzk::mount
