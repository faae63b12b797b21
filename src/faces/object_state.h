// What the package object remembers beside its directory: the file the directory was read from,
// and the index of its names. Kept out of the object's public header, as callers use neither.
#pragma once

#include <tzk/package/ostrane_tzk.h>

#include <cstdint>
#include <optional>

#include "faces/name_index.h"

namespace tzk {

// The identity on its volume and the size of the file a package object read its directory
// from. Offsets read from one package are only good for that package.
struct PackageFileSeen {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::int64_t size = 0;
  bool operator==(const PackageFileSeen& other) const {
    return volume == other.volume && index == other.index && size == other.size;
  }
};

}  // namespace tzk

struct OstraneTzk::Known {
  // The file at `path` as Open read it, or as the last rewrite in place left it: extraction and
  // the rewrites go ahead only while `path` still holds that file.
  std::optional<tzk::PackageFileSeen> seen;
  tzk::NameIndex names;  // of `entries`, rebuilt whenever they are loaded or built
};
