// What the other package operations (open, extract, recover) use of the rewrites' vocabulary:
// the temporary name, the one check of two paths naming one file, and what a package object
// remembers of its file.
#pragma once

#include "package/face_state.h"
#include "package/file_identity.h"
#include "package/in_place.h"
#include "package/ostrane_tzk.h"
#include "platform/fs.h"

namespace tzk::rewrite {

using platform::SameFile;

// What `file` is now, as a package object remembers it; false when that cannot be learnt.
inline bool See(platform::File& file, PackageFileSeen* seen) {
  FileSeen now;
  if (!Look(file, &now)) return false;
  *seen = PackageFileSeen{now.id.volume, now.id.index, now.size};
  return true;
}

}  // namespace tzk::rewrite
