// The writing half of an extraction: a resource's directories made, its file staged and filled
// from the package, and put in place. What one thread holds for it; the checks before it and the
// order of what is told are the run's (extract/run.h).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "extract/destination.h"
#include "extract/leftovers.h"
#include "extract/run.h"
#include "extract/window.h"

namespace tzk::extract {

// What the writers of one run share: the staged files a killed run left, and the directories
// below the destination that this run made (by the entries' directory names, as the names give
// them), in which nothing stands but what this run writes.
struct SharedLeftovers {
  std::mutex lock;
  Leftovers found;
  std::unordered_set<std::string> madeDirs;
};

class Writer {
 public:
  // All three must outlive the writer. With `positional`, every byte of the package is read at
  // an offset, never through the position of its file, so that several writers may share it.
  // Such a writer reads through a smaller window (extract/window.h), and copies a resource
  // larger than it through a buffer of the same size.
  Writer(Source& source, const Settings& settings, SharedLeftovers& leftovers, bool positional);

  // Writes `entry`, checked already, to `destination`, reading its data through a window that
  // reaches up to `readAhead`. `first`: no resource before it in this run went to `destination`,
  // or to a path the file system may take for it; in a directory this run made, nothing can then
  // stand at its name, and it is not looked for.
  Result<void> Write(const Entry& entry, const std::string& destination, std::int64_t readAhead,
                     bool first);

 private:
  Result<void> ByPath(const Entry& entry, const std::string& destination, std::int64_t readAhead);
  Result<void> ByHandle(const Entry& entry, const std::string& destination, std::int64_t readAhead,
                        bool first);
  bool MadeByRun(std::string_view dirName, bool madeHere);
  Result<void> CopyOut(const Entry& entry, Destination& out, const std::string& destination,
                       std::int64_t readAhead);
  platform::CopyResult CopyLarge(const Entry& entry, platform::File& to);
  void ClearLeftovers(const platform::Dir* dir, const std::string& dirPath, bool made,
                      const std::string& leaf);

  Source& source_;
  const Settings& settings_;
  SharedLeftovers& leftovers_;
  const bool positional_;
  Window window_;
  DirChain chain_;
  // With links followed: directories of the destination that this writer has found (false) or
  // made (true), so that each is created once, not once per resource in it.
  std::unordered_map<std::string, bool> directories_;
};

}  // namespace tzk::extract
