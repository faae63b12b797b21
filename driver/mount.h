// tzk mount and tzk unmount: packages and folders of loose files served as one read-only folder
// through FUSE 3 (POSIX systems with libfuse 3 only; the build option TZK_MOUNT).
#pragma once

#include <string>
#include <vector>

namespace tzk::cli {

struct MountOptions {
  // The layers, the base first, and then the mount point as the last word, as given; Mount takes
  // it off into `mountpoint`.
  std::vector<std::string> layers;
  std::string mountpoint;  // an empty directory; not needed with listHidden
  bool foreground = false;
  bool allowOther = false;
  // Print what is not served, or served under another name, and mount nothing.
  bool listHidden = false;
};
// Mounts the merged view of the layers, the later winning a name, and serves it until it is
// unmounted: in the background once mounted, or in
// the foreground until then, or until a stop signal unmounts it. Every failure is said before it
// goes to the background.
int Mount(const MountOptions& options);
// Unmounts a mount of tzk mount, through fusermount3 (or, as root without it, the system's
// unmount of a FUSE mount).
int Unmount(const std::string& mountpoint);

}  // namespace tzk::cli
