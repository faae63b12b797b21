// What a rewrite, and the package object's extraction, check before they go ahead: that the file
// at the package's path is still the one whose directory they hold. Offsets read from one
// package are only good for that package.
#pragma once

#include <tzk/error.h>

#include <cstdint>
#include <string>

#include "platform/fs.h"

namespace tzk::rewrite {

// A file as it was seen: its identity on the volume and its size.
struct FileSeen {
  platform::FileId id;
  std::int64_t size = 0;
  bool operator==(const FileSeen& other) const { return id == other.id && size == other.size; }
};

// What `file` is now; false when that cannot be learnt.
bool Look(platform::File& file, FileSeen* seen);
// Whether `file`, opened from the package's `path`, is still the file `seen`. Fails, with
// Subject::kPackage, with
//   kReadError  what it is cannot be learnt
//   kChanged    it is another file
Result<void> StillTheOne(platform::File& file, const FileSeen& seen, const std::string& path);

}  // namespace tzk::rewrite
