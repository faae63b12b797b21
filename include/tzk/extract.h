// Extracting resources into files below a destination directory.
//
// A resource is written to a file staged beside its destination, which takes the destination's
// name only when whole: a failure or a killed process leaves no short file under a resource's
// name, and a file that stood there stays as it was. Names from the package must stay below the
// destination; directories below it are made as needed and, unless links are followed, opened
// one through the other, refusing a link on the way. Extraction on one thread reads through the
// position of the package's file: while it runs, no other thread may read or extract from the
// same Package. With several jobs it reads at offsets only.
#pragma once

#include <tzk/error.h>
#include <tzk/name.h>
#include <tzk/package.h>
#include <tzk/progress.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tzk {

struct ExtractOptions {
  std::filesystem::path destination;  // the directory the resources go below; never created
  bool flat = false;                  // each to the last component of its name only
  // Each resource to this name below `destination` instead, used as given (a package's names
  // are checked, this one is not). Where several go to one file, each writes over the one before.
  std::optional<std::string> fileName;
  bool followLinks = false;  // links below `destination` are followed as paths are
  // Whatever stands at a resource's destination already (a file, a link, a directory) is left
  // as it is and the resource not written: Extract of one fails with kExists (Subject::
  // kDestination), a list counts it in ExtractResult::kept, neither failed nor warned about.
  // Nothing is ever written over, not even what appears at the name while the file is written,
  // nor a file an earlier resource of the list wrote (no kOverwrites then).
  bool keep = false;
  ProgressCallback progress;
  // Called before each resource is extracted.
  std::function<void(const Entry&)> starting;
  // Each resource of a list that could not be extracted, and kOverwrites (a later resource of
  // the list lands on a file an earlier one wrote), as they happen.
  WarningCallback warning;
  // How many threads write the files of a list: 0, the number of cores (at most 8); 1, the
  // calling thread alone. Whatever it is, the files are the same, and `starting`, `warning` and
  // `progress` are called on the calling thread, in the order of the list, with the same values.
  int jobs = 0;
};

struct ExtractResult {
  int extracted = 0;
  int failed = 0;  // each warned about
  int kept = 0;    // with ExtractOptions::keep: left as they were, something standing there
};

// What keeps a resource from being extracted, `name` always the resource's:
//   kUnsafeName                its name would leave the destination or name a device
//   kOutOfRange                its data is not inside the package, or it is not the package's
//                              (Subject::kPackage)
//   kLink                      a directory on the way is a link (Subject::kDirectory)
//   kSameFile                  the destination is the package file itself (Subject::kDestination)
//   kExists                    with ExtractOptions::keep: something stands at the destination
//                              (Subject::kDestination)
//   kNoMemory                  the memory to write it could not be had; nothing of it is left
//                              (Subject::kPackage)
//   kOpenError, kNotFound, kNotRegular, kReadError, kWriteError
//                              with the file that failed
//   kCancelled                 cancelling cut its copy short, the read or write it stopped as
//                              `step`
//   kInexactName               the destination has no exact form in the system code page
//                              (Windows; Subject::kDestination)

// Extracts `entry`, one of `package`'s entries, below `options.destination`; fails as above, and
// with kCancelled when cancelling was asked for before it or `options.progress` asks after it.
Result<void> Extract(const Package& package, const Entry& entry, const ExtractOptions& options);
// Extracts each of `entries`, in order. A resource that fails is told to `options.warning` and
// counted, and the next is tried. A resource whose copy cancelling cut short is told of as
// failed first. On one thread nothing after it is tried; with several jobs, the ones already
// under way end first, each whole or rolled back, so that files of resources after it may have
// been written. Only these stop the whole, telling of nothing after them:
//   kCancelled     cancelling, checked before each resource, or asked for by `options.progress`
//   kNoMemory      memory that cannot be had outside any one resource
//   kInexactName   the destination has no exact form in the system code page (Windows)
Result<ExtractResult> Extract(const Package& package, const std::vector<const Entry*>& entries,
                              const ExtractOptions& options);

// The first of `package`'s entries, or with `all` every one, in directory order, whose name holds
// `pattern` in any case of the ASCII letters ("" is held by every name). Lets std::bad_alloc
// through.
std::vector<const Entry*> FindMatching(const Package& package, std::string_view pattern,
                                       bool all = true);
// The first of `package`'s entries, or with `all` every one, in directory order, that `filter`
// (<tzk/name.h>) selects. Lets std::bad_alloc through.
std::vector<const Entry*> FindMatching(const Package& package, const NameFilter& filter,
                                       bool all = true);

}  // namespace tzk
