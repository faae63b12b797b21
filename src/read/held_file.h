// What a Package holds of its file, for code that has the system read the file itself rather
// than reading it through Package::ReadAt: the mount, whose replies of data the kernel splices
// from the file.
#pragma once

#include <tzk/package.h>

#include <cstdint>

#include "platform/fs.h"

namespace tzk::read {

struct HeldFile {
  // The system's own handle of the file (a file descriptor, or a HANDLE on Windows), open for
  // reading. It stays the Package's: nothing may close it or read through its position, and it
  // is valid while the Package lives and until a rewrite in place gives the Package another.
  std::intptr_t systemHandle = -1;
  std::int64_t size = 0;  // the file's size when the Package opened it, which its entries fit
  platform::FileId id;    // its identity then
};

// The file `package` holds open; a Package that was built, not opened, holds none
// (systemHandle -1).
HeldFile HeldFileOf(const Package& package);

}  // namespace tzk::read
