// The FUSE loop of tzk mount: the layers of an Overlay served as one read-only folder through
// FUSE 3 (POSIX systems with libfuse 3 only; the build option TZK_MOUNT), the tree of their merged
// view (mount/layers.h) its files and folders.
#pragma once

#include <tzk/overlay.h>

#include <functional>
#include <string>
#include <vector>

#include "mount/layers.h"

namespace tzk::mount {

struct ServeOptions {
  // Each layer's path, absolute: a mount in the background runs in "/".
  std::vector<std::string> layerPaths;
  std::string mountpoint;  // absolute: an empty directory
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
  kCannotLook,  // a layer could not be looked at (errno says why, `failedLayer` which)
  kNoSession,   // FUSE could not be started
  kStopped,     // a stop signal came before the mount
  kNotMounted,  // FUSE could not mount at the mount point
  kLoopFailed,  // the loop ended in a failure
};

// Mounts `layered`, made of `overlay`'s entries, at `options.mountpoint` and serves it until it is
// unmounted: in the background once mounted, or in the foreground until then. A file from a
// package has the times, the owner, the group and the read bits of the package file, and its
// bytes are read from that file by the kernel itself (read::HeldFileOf); a loose file has its
// own, as they were at mount, and is read through the Overlay, which checks it is still the file
// it was at Open. A folder has those of the first layer, less each read bit another layer does
// not grant as well (mount/serve.cpp says how), so that no layer's names show to anyone it does
// not let read them. `overlay` must outlive the call; `failedLayer` says which layer kCannotLook
// is about.
ServeResult Serve(const Overlay& overlay, Layered layered, const ServeOptions& options,
                  std::size_t* failedLayer);

}  // namespace tzk::mount
