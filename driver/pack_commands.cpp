// tzk build, extract and which: a package packed from a tree, its resources extracted below a
// directory, and the resource at an offset.
#include <tzk/build.h>
#include <tzk/extract.h>
#include <tzk/platform/output.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "build/build.h"
#include "common/error_from.h"
#include "common/path_name.h"
#include "driver/commands.h"
#include "driver/excludes.h"
#include "driver/progress.h"
#include "faces/lines.h"
#include "format/glob.h"
#include "format/names.h"
#include "platform/dir.h"
#include "platform/fs.h"
#include "platform/terminal.h"

namespace tzk::cli {

namespace {

constexpr const char* kCannotCreateDir = "tzk: Could not create directory: %s\n";
constexpr const char* kNoResourceAt = "tzk: No resource covers offset: %s\n";
constexpr const char* kPackageToTerminal =
    "tzk: will not write a package to a terminal; send standard output to a file or a pipe\n";
constexpr const char* kMessagesInPackage =
    "tzk: --messages=stdout would mix the messages into the package on standard output\n";
constexpr const char* kDestSelects =
    "tzk: DESTDIR does not exist and selects resources as a PATTERN would, nothing was "
    "extracted: %s\n";
constexpr const char* kMeant = "tzk: DESTDIR comes before the PATTERNs; to extract here, run: %s\n";
constexpr const char* kDestNotADirectory =
    "tzk: DESTDIR cannot be opened as a directory, nothing was extracted: %s\n";
constexpr const char* kKept = "tzk: kept %s\n";
constexpr const char* kNotPortableCount =
    "tzk: %s will not be extracted on Windows; tzk verify --portable names them\n";

// The size of a resource as its line shows it: the stored 32-bit signed number.
int ShownSize(const Entry& entry) {
  return static_cast<int>(static_cast<std::int32_t>(entry.size));
}

// Creates `path` and whatever directories above it are missing. Fails with the system's reason
// for the step that decided: where a directory above could not be made, that one's.
std::optional<Error> CreateDirectories(const std::string& path) {
  if (platform::CreateDirectory(path)) return std::nullopt;
  const platform::Error error = platform::LastError();
  if (error == platform::Error::kExists) return std::nullopt;  // a file there fails on extraction
  const Error failed = ErrorFrom(ErrorCode::kOpenError, Subject::kDestination, path);
  if (error != platform::Error::kNotFound) return failed;
  std::size_t end = path.size();
  while (end > 0 && names::IsSeparator(path[end - 1])) --end;
  while (end > 0 && !names::IsSeparator(path[end - 1])) --end;
  while (end > 1 && names::IsSeparator(path[end - 1])) --end;
  if (end == 0 || end >= path.size()) return failed;
  // A drive or share root cannot be created and need not be: only the last step decides.
  const std::optional<Error> above = CreateDirectories(path.substr(0, end));
  if (platform::CreateDirectory(path)) return std::nullopt;
  const platform::Error last = platform::LastError();
  if (last == platform::Error::kExists) return std::nullopt;
  if (above && last == platform::Error::kNotFound) return above;
  return ErrorFrom(ErrorCode::kOpenError, Subject::kDestination, path);
}

// A package written to standard output ("-") goes there byte for byte, so nothing else may.
std::optional<int> RefuseStandardOutput(const std::string& package) {
  if (package != "-") return std::nullopt;
  if (platform::StandardOutputIsTerminal()) {
    SayOwn(kPackageToTerminal);
    return kUsage;
  }
  if (platform::MessageStream() == stdout) {
    SayOwn(kMessagesInPackage);
    return kUsage;
  }
  return std::nullopt;
}

// Whether `destDir` selects a resource of `package` as a PATTERN would, but that a pattern
// without "*", "?" or "[" must be a whole name (in any case, either separator): `tzk extract
// game.tzk sounds/door.wav` meant the resource, not a folder of that name for every resource.
bool SelectsAResource(const Package& package, const std::string& destDir) {
  if (glob::IsGlob(destDir)) {
    const glob::Pattern pattern(destDir);
    for (const Entry& entry : package.Entries()) {
      if (pattern.Matches(entry.name)) return true;
    }
    return false;
  }
  const std::string wanted = names::FoldedForCase(destDir);
  for (const Entry& entry : package.Entries()) {
    if (entry.name.size() == wanted.size() && names::FoldedForCase(entry.name) == wanted) {
      return true;
    }
  }
  return false;
}

// The command `options` meant: the same, with "." for DESTDIR and DESTDIR the first PATTERN.
std::string ExtractHere(const ExtractOptions& options) {
  std::vector<std::string> words = {"tzk", "extract", options.package, ".", options.destDir};
  words.insert(words.end(), options.filter.patterns.begin(), options.filter.patterns.end());
  for (const std::string& exclude : options.filter.excludes) {
    words.push_back("--exclude");
    words.push_back(exclude);
  }
  if (CurrentManners().quiet) words.push_back("-q");
  if (CurrentManners().verbose) words.push_back("-v");
  if (options.flat) words.push_back("--flat");
  if (options.as) {
    words.push_back("--as");
    words.push_back(*options.as);
  }
  if (options.first) words.push_back("--first");
  if (options.followLinks) words.push_back("--follow-links");
  if (options.keep) words.push_back("--keep");
  if (options.jobs != 0) {
    words.push_back("-j");
    words.push_back(std::to_string(options.jobs));
  }
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + ForShell(word);
  return line;
}

// DESTDIR as the user meant it: refused when it does not exist and names what is in the package
// (the habit of tar, which takes the archive's names first), before anything is created.
std::optional<int> RefuseDestinationNamingResources(const Package& package,
                                                    const ExtractOptions& options) {
  platform::PathInfo at;
  if (!platform::LookAt(options.destDir, &at) || at.kind != platform::PathKind::kMissing) {
    return std::nullopt;
  }
  if (!SelectsAResource(package, options.destDir)) return std::nullopt;
  SayOwn(kDestSelects, options.destDir.c_str());
  SayOwn(kMeant, ExtractHere(options).c_str());
  return kUsage;
}

}  // namespace

int Build(const std::string& package, const std::string& dir,
          const std::vector<std::string>& excludes, int jobs, bool followLinks) {
  if (const std::optional<int> refused = RefuseStandardOutput(package)) return *refused;
  if (!CurrentManners().quiet) platform::Print("Starting package build...\n");
  Result<BuildResult> built = BuildResult{};
  std::int64_t notPortable = 0;  // names warned of as not extracted on Windows, when quiet
  {
    ProgressLine progress;
    BuildOptions options;
    options.jobs = jobs;
    options.followLinks = followLinks;
    options.progress = progress.Callback();
    options.excludes = excludes;
    options.excluded = [](const std::string& name, bool folder, std::size_t) {
      SayExcluded(name, folder);
    };
    options.warning = [&notPortable](const Error& warning) {
      if (StoppedBySignal(warning)) return;
      // Quiet, a tree of many such names gets one line for them all, after the build.
      if (CurrentManners().quiet && warning.code == ErrorCode::kNotPortable) {
        ++notPortable;
        return;
      }
      lines::SayBuildWarning(warning);
      SayReason(warning);
    };
    if (CurrentManners().verbose) {
      options.packed = [](const Entry& entry) {
        platform::Print("Packed: %s (%s)\n", platform::Escaped(entry.name).c_str(),
                        Counted(ShownSize(entry), "byte").c_str());
      };
    }
    built = package == "-" ? build::BuildToStandardOutput(dir, options)
                           : build::BuildAt(package, dir, options);
    if (!built && !StoppedBySignal(built.error())) {
      lines::SayBuildFailure(built.error());
      SayReason(built.error());
    }
    if (built) {
      lines::SayBuildEnd(built.value());
      SayUnusedExcludes(excludes, built.value().excludedBy);
    }
  }
  if (!built) return kFailed;
  if (notPortable > 0) SayOwn(kNotPortableCount, Counted(notPortable, "name").c_str());
  if (!CurrentManners().quiet) {
    platform::Print("Package building completed! The package has a total number of %d resources.\n",
                    static_cast<int>(built.value().entries.size()));
    if (!excludes.empty()) {
      platform::Print(
          "Left out by --exclude: %s.\n",
          FilesAndFolders(built.value().excludedFiles, built.value().excludedFolders).c_str());
    }
  }
  // A name warned about is packed all the same.
  return StatusOf(built.value().leftOut == 0);
}

int Extract(const ExtractOptions& options) {
  const std::optional<Package> opened = OpenPackage(options.package);
  if (!opened) return kFailed;
  if (const std::optional<int> refused = RefuseDestinationNamingResources(*opened, options)) {
    return *refused;
  }
  const std::vector<const Entry*> matches = Choose(*opened, options.filter, !options.first);
  // DESTDIR is made only for something to go in it.
  if (matches.empty()) {
    // An empty package, or every resource excluded: nothing to do.
    if (options.filter.patterns.empty()) return kSucceeded;
    SayNoMatch(options.filter.patterns);
    return kFailed;
  }
  if (const std::optional<Error> failed = CreateDirectories(options.destDir)) {
    SayOwn(kCannotCreateDir, options.destDir.c_str());
    SayReason(*failed);
    return kFailed;
  }
  // A file, say, where DESTDIR should be: said once, rather than once for each resource.
  if (platform::Dir destination; !destination.Open(options.destDir)) {
    const Error error = ErrorFrom(ErrorCode::kOpenError, Subject::kDestination, options.destDir);
    SayOwn(kDestNotADirectory, options.destDir.c_str());
    SayReason(error);
    return kFailed;
  }
  Result<ExtractResult> done = ExtractResult{};
  {
    ProgressLine progress;
    tzk::ExtractOptions extract;
    extract.destination = PathOfName(options.destDir);
    extract.flat = options.flat;
    extract.fileName = options.as;
    extract.followLinks = options.followLinks;
    extract.keep = options.keep;
    extract.jobs = options.jobs;
    extract.progress = progress.Callback();
    extract.starting = [](const Entry& entry) {
      if (CurrentManners().verbose) {
        platform::Print("Extracting: %s (%s)\n", platform::Escaped(entry.name).c_str(),
                        Counted(ShownSize(entry), "byte").c_str());
      } else if (!CurrentManners().quiet) {
        lines::SayExtracting(platform::Escaped(entry.name));
      }
    };
    extract.warning = [](const Error& warning) {
      if (StoppedBySignal(warning)) return;
      lines::SayExtract(warning);
      SayReason(warning);
    };
    done = tzk::Extract(*opened, matches, extract);
  }
  // Each resource that could not have the memory says so itself; this is the list's own.
  if (!done && done.error().code == ErrorCode::kNoMemory) {
    lines::SayNoMemory(platform::Escaped(options.package).c_str());
  }
  if (done && done.value().kept > 0) {
    SayOwn(kKept, Counted(done.value().kept, "existing file").c_str());
  }
  return StatusOf(done && done.value().failed == 0);
}

int Which(const std::string& package, int offset) {
  const std::optional<Package> opened = OpenPackage(package);
  if (!opened) return kFailed;
  // The first entry whose data covers `offset`, its numbers read as the 32-bit signed ones they
  // are stored as and compared in 64 bits, so that a damaged directory cannot wrap round.
  const Entry* entry = nullptr;
  for (const Entry& candidate : opened->Entries()) {
    const std::int64_t begin = static_cast<std::int32_t>(candidate.offset);
    const std::int64_t size = static_cast<std::int32_t>(candidate.size);
    if (begin <= offset && offset < begin + size) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) {
    SayOwn(kNoResourceAt, std::to_string(offset).c_str());
    return kFailed;
  }
  PrintBytes(entry->name.str());
  return kSucceeded;
}

}  // namespace tzk::cli
