// What a rewrite checks before it goes ahead: that the file at the package's path is still the
// one whose directory it holds. Offsets read from one package are only good for that package.
#pragma once

#include <cstdint>
#include <string>

#include "common/rewrite_failure.h"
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
// Whether `file`, opened from the package's `path`, is still the file `seen`: kReadError when
// that cannot be learnt, kChanged when it is another (Subject::kPackage).
Status StillTheOne(platform::File& file, const FileSeen& seen, const std::string& path);

}  // namespace tzk::rewrite
