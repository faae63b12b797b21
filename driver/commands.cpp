#include "driver/commands.h"

#include <tzk/platform/cancel.h>
#include <tzk/platform/output.h>
#include <tzk/tzk.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "build/build.h"
#include "check/recover.h"
#include "check/verify.h"
#include "common/error_from.h"
#include "common/path_name.h"
#include "common/recovery.h"
#include "driver/progress.h"
#include "faces/lines.h"
#include "format/directory.h"
#include "format/glob.h"
#include "format/names.h"
#include "lip/core.h"
#include "platform/dir.h"
#include "platform/fs.h"
#include "platform/rewrite.h"
#include "platform/terminal.h"
#include "read/package_state.h"

namespace tzk::cli {

namespace {

constexpr const char* kCannotCreateDir = "tzk: Could not create directory: %s\n";
constexpr const char* kRestoredNothing =
    "tzk: the backup names no resource of %s; nothing was restored\n";
constexpr const char* kNotRestored = "tzk: not in %s, so not restored: %s\n";
constexpr const char* kNoMatch = "tzk: no resource matches: %s\n";
constexpr const char* kZeroByteName = "tzk: name holds a zero byte, left out of the listing: %s\n";
constexpr const char* kNoResourceAt = "tzk: No resource covers offset: %s\n";
constexpr const char* kRecovered = "Recovered the package from tmp.tzk: %s\n";
constexpr const char* kRecoveredLip = "Recovered the lip file from liptmp.lip: %s\n";
constexpr const char* kKeptNew =
    "The interrupted rewrite had finished: kept the new file and removed %s: %s\n";
constexpr const char* kNoteCleared = "Removed %s.note, which was all a rewrite left: %s\n";
constexpr const char* kStagedRemoved =
    "Removed the staged files that interrupted rewrites left beside: %s\n";
constexpr const char* kOldPutBack =
    "Put back the original that an interrupted rewrite had moved beside it: %s\n";
constexpr const char* kNoProblems = "No problems found: %s\n";
// Where a note in the working directory names the file: the first %s is the temporary name.
constexpr const char* kRecoverHint =
    "tzk: an interrupted rewrite left the original of %s as %s in the working directory; if no "
    "other run is going, run: tzk recover %s\n";
// Where nothing stands at the file's path but the original an interrupted rewrite moved aside.
constexpr const char* kOldHint =
    "tzk: an interrupted rewrite left the original of %s beside it as %s; run: tzk recover %s\n";

bool IsAccessDenied(int systemCode) {
#ifdef _WIN32
  return systemCode == 5;  // ERROR_ACCESS_DENIED
#else
  return systemCode == EACCES;
#endif
}

// The hint that goes with a system's reason where it is certain, for want of the right to change
// a directory: a rewrite through a temporary name in the working directory could not move `file`
// aside to it (the working directory, or the one `file` is in); a new file written beside its
// path (a rewrite in place, or a target) could not be created there.
std::string ReasonHint(const Error& error, const std::string& file) {
  if (error.step != ErrorCode::kOpenError || !IsAccessDenied(error.systemCode)) return "";
  if (error.subject == Subject::kTarget && !error.path.empty()) {
    return " (the directory " + error.path + " is in is not writable)";
  }
  const bool temporary = error.subject == Subject::kTemporary &&
                         (error.path == kPackageTemp || error.path == kLipTemp);
  if (file.empty() || !temporary) return "";
  if (std::none_of(file.begin(), file.end(), names::IsSeparator)) {
    return " (the working directory is not writable)";
  }
  return " (the working directory, or the one " + file + " is in, is not writable)";
}

// Creates `path` and whatever directories above it are missing.
bool CreateDirectories(const std::string& path) {
  if (platform::CreateDirectory(path)) return true;
  const platform::Error error = platform::LastError();
  if (error == platform::Error::kExists) return true;  // a file there fails on extraction
  if (error != platform::Error::kNotFound) return false;
  std::size_t end = path.size();
  while (end > 0 && names::IsSeparator(path[end - 1])) --end;
  while (end > 0 && !names::IsSeparator(path[end - 1])) --end;
  while (end > 1 && names::IsSeparator(path[end - 1])) --end;
  if (end == 0 || end >= path.size()) return false;
  // A drive or share root cannot be created and need not be: only the last step decides.
  CreateDirectories(path.substr(0, end));
  return platform::CreateDirectory(path) || platform::LastError() == platform::Error::kExists;
}

int Status(bool ok) { return ok ? kSucceeded : kFailed; }

// A lip file is known by its extension, in any case: it decides which temporary file is meant.
bool IsLipPath(const std::string& path) {
  return path.size() >= 4 && names::FoldedForCase(path.substr(path.size() - 4)) == ".LIP";
}

const char* TempNameFor(const std::string& file) {
  return IsLipPath(file) ? kLipTemp : kPackageTemp;
}

// The hint at tzk recover for the file a note in the working directory names.
void SayRecoverHint(const std::string& file) {
  const std::string shown = platform::Escaped(file);
  SayOwn(kRecoverHint, shown.c_str(), TempNameFor(file), shown.c_str());
}

}  // namespace

namespace {

// Whether `error` is a system call that failed, whose reason the library's line leaves out. Of
// the others, the line says all there is (a link on the way: the system's "too many levels of
// links" is only how it was found).
bool FailedCall(const Error& error) {
  switch (error.code) {
    case ErrorCode::kNotFound:
    case ErrorCode::kOpenError:
    case ErrorCode::kReadError:
    case ErrorCode::kWriteError:
    case ErrorCode::kNotRemoved:
    case ErrorCode::kMoveBackFailed:
    case ErrorCode::kOther:
      return !error.systemText.empty();
    default:
      return false;
  }
}

Manners manners;

// The size of a resource as its line shows it: the stored 32-bit signed number.
int ShownSize(const Entry& entry) {
  return static_cast<int>(static_cast<std::int32_t>(entry.size));
}

}  // namespace

void SetManners(const Manners& chosen) { manners = chosen; }

bool StoppedBySignal(const Error& error) {
  return error.code == ErrorCode::kCancelled && platform::StopSignal() != 0;
}

void SayReason(const Error& error, const std::string& file) {
  if (!FailedCall(error)) return;
  const std::string hint = ReasonHint(error, file);
  if (error.path.empty()) {
    SayOwn("tzk: %s%s\n", error.systemText.c_str(), hint.c_str());
  } else {
    SayOwn("tzk: %s: %s%s\n", platform::Escaped(error.path).c_str(), error.systemText.c_str(),
           hint.c_str());
  }
}

void TellLipFailure(lines::LipOperation operation, const Error& error, const std::string& shown) {
  if (!lines::SayLipFailure(operation, error, shown)) SayOwn("tzk: %s\n", Describe(error).c_str());
}

void TellLipWarning(lines::LipOperation operation, const Error& warning, const std::string& shown) {
  if (!lines::SayLipWarning(operation, warning, shown)) {
    SayOwn("tzk: %s\n", Describe(warning).c_str());
  }
}

void SayRewrite(const Error& error, const std::string& package) {
  if (StoppedBySignal(error)) return;
  lines::SayRewrite(error);
  SayReason(error, package);
}

// The tools rewrite beside the file, but a rewrite of the package object's, cut short, leaves the
// original as "tmp.tzk" (or "liptmp.lip") in the working directory with a note of which file it
// is: where that note names `file`, the way back is told. So it is where a rewrite cut short
// between its two moves (Windows) left nothing at the path but the original beside it.
void HintAtRecover(const std::string& file) {
  platform::RewriteNote note;
  if (platform::ReadRewriteNote(TempNameFor(file), &note) && platform::SameFile(note.path, file)) {
    SayRecoverHint(file);
    return;
  }
  std::uint32_t owner = 0;
  std::string old;
  if (platform::OwnerFor(file, &owner) && platform::FindAbandonedOld(file, owner, &old)) {
    const std::string shown = platform::Escaped(file);
    SayOwn(kOldHint, shown.c_str(), platform::Escaped(old).c_str(), shown.c_str());
  }
}

std::optional<int> ParseOffset(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::size_t begin = hex ? 2 : 0;
  if (text.size() == begin) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = begin; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * (hex ? 16 : 10) + digit;
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<int>(value);
}

// A name or text may hold a line break, a terminal's escape or a zero byte.
void PrintBytes(const std::string& bytes, bool raw) {
  const std::string shown = raw ? bytes : platform::Escaped(bytes);
  std::fwrite(shown.data(), 1, shown.size(), stdout);
  std::fputc('\n', stdout);
}

std::optional<Package> OpenPackage(const std::string& path) {
  Result<Package> opened = PackageAccess::OpenAt(path);
  if (!opened) {
    if (!StoppedBySignal(opened.error())) {
      lines::SayOpen(opened.error());
      SayReason(opened.error());
      HintAtRecover(path);
    }
    return std::nullopt;
  }
  return std::move(opened.value());
}

namespace {

constexpr const char* kPackageToTerminal =
    "tzk: will not write a package to a terminal; send standard output to a file or a pipe\n";
constexpr const char* kMessagesInPackage =
    "tzk: --messages=stdout would mix the messages into the package on standard output\n";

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

}  // namespace

int Build(const std::string& package, const std::string& dir,
          const std::vector<std::string>& excludes, int jobs, bool followLinks) {
  if (const std::optional<int> refused = RefuseStandardOutput(package)) return *refused;
  if (!manners.quiet) platform::Print("Starting package build...\n");
  Result<BuildResult> built = BuildResult{};
  {
    ProgressLine progress;
    BuildOptions options;
    options.jobs = jobs;
    options.followLinks = followLinks;
    options.progress = progress.Callback();
    if (!excludes.empty()) {
      options.select = [filter = glob::Filter({{}, excludes})](const std::string& name) {
        return filter.Selects(name);
      };
    }
    options.warning = [](const Error& warning) {
      if (StoppedBySignal(warning)) return;
      lines::SayBuildWarning(warning);
      SayReason(warning);
    };
    if (manners.verbose) {
      options.packed = [](const Entry& entry) {
        platform::Print("Packed: %s (%d bytes)\n", platform::Escaped(entry.name).c_str(),
                        ShownSize(entry));
      };
    }
    built = package == "-" ? build::BuildToStandardOutput(dir, options)
                           : build::BuildAt(package, dir, options);
    if (!built && !StoppedBySignal(built.error())) {
      lines::SayBuildFailure(built.error());
      SayReason(built.error());
    }
    if (built) lines::SayBuildEnd(built.value());
  }
  if (!built) return kFailed;
  if (!manners.quiet) {
    platform::Print("Package building completed! The package has a total number of %d resources.\n",
                    static_cast<int>(built.value().entries.size()));
  }
  // A name warned about is packed all the same.
  return Status(built.value().leftOut == 0);
}

void SayNoMatch(const std::vector<std::string>& patterns) {
  std::string joined;
  for (const std::string& pattern : patterns) joined += (joined.empty() ? "" : ", ") + pattern;
  SayOwn(kNoMatch, joined.c_str());
}

namespace {

// Lines to standard output through one buffer, written a large block at a time: a listing of a
// million names makes no string of its own per name, and escapes only those that need it.
class Lines {
 public:
  Lines() : buffer_(new char[kBlock]) {}
  ~Lines() { Flush(); }
  Lines(const Lines&) = delete;
  Lines& operator=(const Lines&) = delete;

  void Add(std::string_view text) {
    if (text.size() > kBlock - used_) {
      Flush();
      if (text.size() > kBlock) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        return;
      }
    }
    std::memcpy(buffer_.get() + used_, text.data(), text.size());
    used_ += text.size();
  }
  // `bytes` and a line end; a control byte as \xNN unless `raw`, as PrintBytes writes it.
  void AddLine(std::string_view bytes, bool raw) {
    if (raw || !platform::HasControlByte(bytes)) {
      Add(bytes);
    } else {
      Add(platform::Escaped(bytes));
    }
    Add("\n");
  }
  void Flush() {
    if (used_ > 0) std::fwrite(buffer_.get(), 1, used_, stdout);
    used_ = 0;
  }

 private:
  static constexpr std::size_t kBlock = 256 << 10;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

// One entry's line of `tzk list`.
void ListLine(Lines& lines, const Entry& entry, const ListForm& form) {
  // As stored: 32-bit signed numbers, whatever a damaged directory holds.
  const auto offset = static_cast<std::int32_t>(entry.offset);
  const auto size = static_cast<std::int32_t>(entry.size);
  if (form.longForm) {
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "%d\t", static_cast<int>(offset));
    lines.Add(numbers);
    lines.Add(form.human ? HumanSize(size) : std::to_string(size));
    lines.Add("\t");
  }
  if (form.null) {
    lines.Add(entry.name);
    lines.Add(std::string_view("\0", 1));
  } else {
    lines.AddLine(entry.name, form.raw);
  }
}

}  // namespace

int List(const std::string& package, const NameFilter& filter, const ListForm& form) {
  const std::optional<Package> opened = OpenPackage(package);
  if (!opened) return kFailed;
  if (form.json) {
    const std::vector<const Entry*> shown = FindMatching(*opened, filter);
    if (shown.empty() && !filter.patterns.empty()) {
      SayNoMatch(filter.patterns);
      return kFailed;
    }
    ListJson(package, shown);
    return kSucceeded;
  }
  // Straight from the entries, as FindMatching would choose them: nothing is printed before it
  // is known that something matches, as the first match is printed.
  const glob::Filter compiled(filter);
  const bool all = filter.patterns.empty() && filter.excludes.empty();
  Lines lines;
  std::int64_t count = 0;
  std::int64_t bytes = 0;
  bool leftOut = false;
  for (const Entry& entry : opened->Entries()) {
    if (!all && !compiled.Selects(entry.name)) continue;
    ++count;
    bytes += static_cast<std::int32_t>(entry.size);
    if (form.null && entry.name.view().find('\0') != std::string_view::npos) {
      SayOwn(kZeroByteName, platform::Escaped(entry.name).c_str());
      leftOut = true;
      continue;
    }
    ListLine(lines, entry, form);
  }
  if (count == 0 && !filter.patterns.empty()) {
    SayNoMatch(filter.patterns);
    return kFailed;
  }
  if (form.longForm) {
    const std::string total = "total " + std::to_string(count) + " resources, " +
                              (form.human ? HumanSize(bytes) : std::to_string(bytes) + " bytes");
    lines.AddLine(total, false);
  }
  return Status(!leftOut);
}

namespace {

constexpr const char* kDestSelects =
    "tzk: DESTDIR does not exist and selects resources as a PATTERN would, nothing was "
    "extracted: %s\n";
constexpr const char* kMeant = "tzk: DESTDIR comes before the PATTERNs; to extract here, run: %s\n";
constexpr const char* kDestNotADirectory =
    "tzk: DESTDIR cannot be opened as a directory, nothing was extracted: %s\n";
constexpr const char* kKept = "tzk: kept %s\n";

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

// `text` as the shell takes it back as one word: as it is when it holds nothing the shell would
// read, else quoted.
std::string ForShell(const std::string& text) {
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_-./:=+,@%", c) != nullptr;
  });
  if (plain) return text;
#ifdef _WIN32
  return "\"" + text + "\"";
#else
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

// The command `options` meant: the same, with "." for DESTDIR and DESTDIR the first PATTERN.
std::string ExtractHere(const ExtractOptions& options) {
  std::vector<std::string> words = {"tzk", "extract", options.package, ".", options.destDir};
  words.insert(words.end(), options.filter.patterns.begin(), options.filter.patterns.end());
  for (const std::string& exclude : options.filter.excludes) {
    words.push_back("--exclude");
    words.push_back(exclude);
  }
  if (manners.quiet) words.push_back("-q");
  if (manners.verbose) words.push_back("-v");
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

int Extract(const ExtractOptions& options) {
  const std::optional<Package> opened = OpenPackage(options.package);
  if (!opened) return kFailed;
  if (const std::optional<int> refused = RefuseDestinationNamingResources(*opened, options)) {
    return *refused;
  }
  const std::vector<const Entry*> matches = FindMatching(*opened, options.filter, !options.first);
  // DESTDIR is made only for something to go in it.
  if (matches.empty()) {
    // An empty package, or every resource excluded: nothing to do.
    if (options.filter.patterns.empty()) return kSucceeded;
    SayNoMatch(options.filter.patterns);
    return kFailed;
  }
  if (!CreateDirectories(options.destDir)) {
    SayOwn(kCannotCreateDir, options.destDir.c_str());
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
      if (manners.verbose) {
        platform::Print("Extracting: %s (%d bytes)\n", platform::Escaped(entry.name).c_str(),
                        ShownSize(entry));
      } else if (!manners.quiet) {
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
    const int kept = done.value().kept;
    SayOwn(kKept,
           (std::to_string(kept) + (kept == 1 ? " existing file" : " existing files")).c_str());
  }
  return Status(done && done.value().failed == 0);
}

namespace {

// Whether each of `names` is the name of a resource, from one pass over the directory: a Find of
// each would order a million names by name from the second lookup on. A few names are compared
// with each entry; more are looked up in a table.
std::vector<bool> Known(const Package& package, const std::vector<std::string_view>& names) {
  std::vector<bool> known(names.size(), false);
  constexpr std::size_t kFew = 8;
  if (names.size() <= kFew) {
    const std::vector<NameMatcher> few(names.begin(), names.end());
    for (const Entry& entry : package.Entries()) {
      for (std::size_t i = 0; i < few.size(); ++i) {
        if (few[i](entry.name.view())) known[i] = true;
      }
    }
    return known;
  }
  std::unordered_map<std::string_view, std::vector<std::size_t>> many;
  for (std::size_t i = 0; i < names.size(); ++i) many[names[i]].push_back(i);
  for (const Entry& entry : package.Entries()) {
    const auto found = many.find(entry.name.view());
    if (found == many.end()) continue;
    for (const std::size_t i : found->second) known[i] = true;
  }
  return known;
}

}  // namespace

int Replace(const std::string& package, const std::vector<std::string>& pairs,
            const std::optional<std::string>& output, const std::optional<std::string>& backup,
            bool patch) {
  std::optional<Package> opened = OpenPackage(package);
  if (!opened) return kFailed;
  // All or nothing: each unknown name is told of, and nothing is applied unless all are known.
  bool allKnown = true;
  std::vector<std::string_view> names;
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) names.push_back(pairs[i]);
  const std::vector<bool> known = Known(*opened, names);
  std::vector<Replacement> replacements;
  for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
    if (!known[i / 2]) {
      lines::SayUnknownName(pairs[i].c_str());
      allKnown = false;
    }
    replacements.push_back({pairs[i], PathOfName(pairs[i + 1])});
  }
  if (!allKnown) return kFailed;
  Result<void> done;
  {
    ProgressLine progress;
    ReplaceOptions options;
    if (output) options.target = PathOfName(*output);
    if (backup) options.backup = PathOfName(*backup);
    options.patch = patch;
    options.progress = progress.Callback();
    options.warning = [&package](const Error& warning) { SayRewrite(warning, package); };
    done = tzk::Replace(*opened, replacements, options);
    if (!done) SayRewrite(done.error(), package);
  }
  if (!done && !output) HintAtRecover(package);
  return Status(static_cast<bool>(done));
}

int Compact(const std::string& package, const std::optional<std::string>& output) {
  std::optional<Package> opened = OpenPackage(package);
  if (!opened) return kFailed;
  Result<void> done;
  {
    ProgressLine progress;
    CompactOptions options;
    if (output) options.target = PathOfName(*output);
    options.progress = progress.Callback();
    options.warning = [&package](const Error& warning) { SayRewrite(warning, package); };
    done = tzk::Compact(*opened, options);
    if (!done) SayRewrite(done.error(), package);
  }
  if (!done && !output) HintAtRecover(package);
  return Status(static_cast<bool>(done));
}

// Whether the backup at `backup` names a resource of `package`; true when it cannot be opened
// here, Restore then saying why.
int Restore(const std::string& package, const std::string& backup) {
  std::optional<Package> opened = OpenPackage(package);
  if (!opened) return kFailed;
  Result<RestoreResult> done = RestoreResult{};
  {
    ProgressLine progress;
    RewriteOptions options;
    options.progress = progress.Callback();
    options.warning = [&package](const Error& warning) { SayRewrite(warning, package); };
    done = tzk::Restore(*opened, PathOfName(backup), options);
    if (!done) SayRewrite(done.error(), package);
  }
  if (!done) HintAtRecover(package);
  // The library takes a backup of other resources for one with nothing to do; a user who gave
  // the wrong backup, or the wrong package, hears of it.
  if (done && done.value().restored == 0) {
    SayOwn(kRestoredNothing, package.c_str());
    return kFailed;
  }
  // Restore refills the names the package has; what was removed since is told of.
  if (!done) return kFailed;
  for (const std::string& name : done.value().notInPackage) {
    SayOwn(kNotRestored, package.c_str(), platform::Escaped(name).c_str());
  }
  return Status(done.value().notInPackage.empty());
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

int Verify(const std::string& package, bool portable, bool json) {
  VerifyOptions options;
  options.portable = portable;
  const std::vector<Problem> problems = verify::Problems(package, options);
  const auto counted = std::count_if(problems.begin(), problems.end(),
                                     [](const Problem& problem) { return !IsNote(problem); });
  if (json) {
    VerifyJson(package, problems);
    return Status(counted == 0);
  }
  for (const Problem& problem : problems) {
    if (!StoppedBySignal(problem)) lines::SayProblem(problem);
  }
  if (counted != 0) return kFailed;
  platform::Print(kNoProblems, package.c_str());
  return kSucceeded;
}

int Recover(const std::string& file) {
  const bool isLip = IsLipPath(file);
  const char* temp = isLip ? kLipTemp : kPackageTemp;
  const Result<Recovered> done = isLip ? lip::detail::Recover(file) : recover::RecoverAt(file);
  if (!done && StoppedBySignal(done.error())) return kFailed;
  if (!done) {
    if (isLip) {
      TellLipFailure(lines::LipOperation::kRecover, done.error(), file);
    } else {
      lines::SayRecover(done.error(), file);
    }
    SayReason(done.error());
    // The copy is another file's: that is the one to recover.
    if (done.error().code == ErrorCode::kNotThisFile) SayRecoverHint(done.error().name);
    return kFailed;
  }
  switch (done.value()) {
    case Recovered::kMovedBack:
      platform::Print(isLip ? kRecoveredLip : kRecovered, file.c_str());
      break;
    case Recovered::kKeptNew:
      platform::Print(kKeptNew, temp, file.c_str());
      break;
    case Recovered::kNoteCleared:
      platform::Print(kNoteCleared, temp, file.c_str());
      break;
    case Recovered::kStagedRemoved:
      platform::Print(kStagedRemoved, file.c_str());
      break;
    case Recovered::kOldPutBack:
      platform::Print(kOldPutBack, file.c_str());
      break;
  }
  return kSucceeded;
}

}  // namespace tzk::cli
