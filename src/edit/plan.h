// The checks a rewrite makes before it touches a file: no file both read and written, no two
// outputs one file, and no resource past the package's 2 GiB limit.
#pragma once

#include <tzk/error.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/format.h"

namespace tzk::rewrite {

// A file a rewrite reads or writes, and which of its files it is.
struct Named {
  std::string path;
  Subject subject = Subject::kNone;
};

// kSameFile naming the first of `written` that is the same file as one of `read` or as an
// earlier one of `written`. Two names of a file not made yet are one file too: whichever were
// written first, the other would overwrite it.
Result<void> CheckOverlaps(const std::vector<Named>& read, const std::vector<Named>& written);
// kSameFile naming the first of `inputs` that is the same file as one of `outputs`.
Result<void> CheckNotWritten(const std::vector<Named>& inputs, const std::vector<Named>& outputs);

// A resource of `size` bytes can start at `position` of a package.
inline bool FitsPackage(std::int64_t position, std::int64_t size) {
  return format::DataInside(position, size, format::kMaxOffset);
}

}  // namespace tzk::rewrite
