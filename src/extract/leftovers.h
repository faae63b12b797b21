// The staged files that an extraction killed before it finished left beside the files it was
// writing, and their removal by the next extraction of the same resources into the same place.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dir.h"

namespace tzk::extract {

// The name and process number of a staged file that an extraction writes beside a resource's
// file (platform::ParseStagedName).
using platform::ParseStagedName;

// The first time a file is to be written in a directory that this extraction did not make, the
// directory is listed once and the names of staged files kept, by the name of the file each was
// to become; each is removed as the resource of that name is extracted there, when it is a
// regular file (not a link) and the process it names has ended. Nothing else is ever removed,
// directories that the extraction only passes through or makes are never listed, and a
// directory is listed once.
class Leftovers {
 public:
  // Before a file is staged as `leaf` in the directory reached as `dirPath`: through `dir`, or
  // by path when it is null. `made`: this extraction made the directory, which holds nothing
  // from before.
  void Clear(const platform::Dir* dir, const std::string& dirPath, bool made,
             const std::string& leaf);

 private:
  struct Staged {
    std::string name;
    std::uint64_t pid;
  };
  using InDirectory = std::unordered_map<std::string, std::vector<Staged>>;

  static void Find(const platform::Dir* dir, const std::string& dirPath, InDirectory* out);
  static void RemoveIfAbandoned(const platform::Dir* dir, const std::string& dirPath,
                                const Staged& staged);

  std::unordered_map<std::string, InDirectory> byDirectory_;
};

}  // namespace tzk::extract
