// Extracting resources from a package file into files below a destination directory: one
// resource, and a list of them in order. What the core's Extract and the package object's
// extraction share; nothing here prints.
//
// Everything that can be checked is checked before the destination is touched: the name must
// stay below the destination, the package must be ready, the resource's bytes must lie inside
// it, and the destination must not be the package itself. Only then are directories created and
// the destination opened, so a refused extraction writes nothing and leaves an existing file at
// the destination as it was. The bytes are streamed in bounded chunks into a file staged beside
// the destination (extract/destination.h), which takes its name only when whole. The
// staged files a killed extraction leaves are removed by the next extraction of the same
// resources into the same place (extract/leftovers.h).
#pragma once

#include <tzk/extract.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/fs.h"

namespace tzk::extract {

// The package file a run reads from, through its position: one run at a time a file.
struct Source {
  platform::File* file = nullptr;
  std::string path;  // for errors
  std::int64_t size = 0;
  platform::FileId id;  // a destination that is this file is refused
  // Called before each resource is read: makes the fields above ready, or is the Error that
  // keeps this resource from being read. Empty when they are ready from the start.
  std::function<Result<void>(const Entry&, Source&)> ready;
};

// How a run extracts, and whom it tells.
struct Settings {
  std::string destination;  // the directory, as the platform takes paths
  bool flat = false;
  std::optional<std::string> fileName;  // used as given, not checked as a package's names are
  bool followLinks = false;
  bool keep = false;  // ExtractOptions::keep: a destination where anything stands is kExists
  // Whether staged files left by a killed extraction are looked for. A caller that extracts one
  // resource a run would have a directory listed for every file.
  bool sweepLeftovers = false;
  ProgressCallback progress;
  std::function<void(const Entry&)> starting;
  WarningCallback warning;
  // How many threads Each writes files on (platform::JobsFor): 1, the default, writes them on
  // the calling thread. Whatever it is, the callbacks are called on the calling thread, in the
  // order of the list, with what one thread would tell them.
  int jobs = 1;
};

// Whether `error`, of a resource of a run with `settings`, is a destination kept as it stood.
inline bool IsKept(const Settings& settings, const Error& error) {
  return settings.keep && error.code == ErrorCode::kExists;
}

// What keeps `entry` from being extracted before anything is touched: a name that would leave
// the destination, a package that is not ready, data outside it.
Result<void> Check(const Entry& entry, Source& source, const Settings& settings);
// The path `entry` is written to.
std::string DestinationOf(const Settings& settings, const Entry& entry);

// The files a run has written, by their paths as a file system that ignores case compares them,
// and the path each was written under: a later resource that lands on one of them (a name that
// differs only in case, or flat and a file name putting two in one place) is told of.
//
// A run that knows its whole list keeps only the files of resources that may land where another
// of the list does (OnlyShared): every other path is told of by nobody, and holding it would
// cost a run of tens of thousands of files more than the package's directory.
class WrittenFiles {
 public:
  // From now on, only the resources of `entries` (all a run extracts, with `settings`) whose
  // paths the file system may take for another one's are kept and looked for; the others are
  // neither. Memory that cannot be had is std::bad_alloc.
  void OnlyShared(const Settings& settings, const std::vector<const Entry*>& entries);
  // kOverwrites when `destination`, where `entry` goes, is a file written already: the same
  // path, or another that the file system takes for the same file.
  std::optional<Error> Overwrites(const Entry& entry, const std::string& destination) const;
  void Record(const Entry& entry, const std::string& destination);
  // Whether a file written already has a path the file system may take for `destination`, where
  // `entry` goes (the same, but for the case of its letters).
  bool Near(const Entry& entry, const std::string& destination) const;

 private:
  bool MayMeet(const Entry& entry) const;

  std::unordered_map<std::string, std::string> written_;
  const Settings* settings_ = nullptr;  // set by OnlyShared, with `shared_`
  // Sorted: the keys (PathKey) that more than one resource of the list has.
  std::vector<std::uint64_t> shared_;
};

// What one run keeps from one resource to the next: the directories held open, the staged
// files found, the window of the package, and the files written.
class Run {
 public:
  // Both must outlive the run.
  Run(Source& source, const Settings& settings);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Extracts `entry`, reading its data through a window that reaches up to `readAhead`. A file
  // this run wrote before is written over, with kOverwrites to `settings.warning` first.
  // kNoMemory when the memory to write it cannot be had: nothing of it is left behind.
  Result<void> One(const Entry& entry, std::int64_t readAhead);
  // The run extracts no resources but `entries`: see WrittenFiles::OnlyShared. Memory that
  // cannot be had is std::bad_alloc.
  void OnlyAmong(const std::vector<const Entry*>& entries);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Extracts each of `entries` in order: `settings.starting` before each, its failure to
// `settings.warning`, progress after each. Fails only with kCancelled, when cancelling is asked
// for (checked before each resource) or progress says to stop; what is left is not tried. With
// several jobs, the files are written on a pool (extract/pool.h) and told of in order.
Result<ExtractResult> Each(Source& source, const std::vector<const Entry*>& entries,
                           const Settings& settings);

// Whether names hold a pattern, in any case of the ASCII letters.
class NameMatcher {
 public:
  explicit NameMatcher(std::string_view pattern);
  bool Matches(std::string_view name);

 private:
  std::string pattern_;  // folded (platform::AsciiUpper)
  std::string folded_;   // the name last matched, folded
};

}  // namespace tzk::extract
