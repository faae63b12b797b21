#include "package/extract_run.h"

#include <unordered_map>

#include "package/error_from.h"
#include "package/extract_destination.h"
#include "package/extract_leftovers.h"
#include "package/extract_window.h"
#include "package/format.h"
#include "package/names.h"
#include "package/progress.h"
#include "platform/cancel.h"
#include "platform/dir.h"

namespace tzk::extract {

struct Run::State {
  State(Source& from, const Settings& how) : source(from), settings(how), chain(how.destination) {}

  std::string DestinationOf(const Entry& entry) const;
  void WarnIfWrittenBefore(const Entry& entry, const std::string& destination) const;
  Result<void> ByPath(const Entry& entry, const std::string& destination, std::int64_t readAhead);
  Result<void> ByHandle(const Entry& entry, const std::string& destination, std::int64_t readAhead);
  Result<void> CopyOut(const Entry& entry, Destination& out, const std::string& destination,
                       std::int64_t readAhead);

  Source& source;
  const Settings& settings;
  Window window;
  DirChain chain;
  Leftovers leftovers;
  // With links followed: directories of the destination that this run has found (false) or
  // made (true), so that each is created once, not once per resource in it.
  std::unordered_map<std::string, bool> directories;
  // The files this run has written, by their paths as a file system that ignores case compares
  // them, and the path each was written under: a later resource that lands on one of them (a
  // name that differs only in case, or flat and a file name putting two in one place) is told of.
  std::unordered_map<std::string, std::string> written;
};

Run::Run(Source& source, const Settings& settings)
    : state_(std::make_unique<State>(source, settings)) {}
Run::~Run() = default;

Result<void> Run::One(const Entry& entry, std::int64_t readAhead) {
  State& run = *state_;
  // The caller's file name is used as given; one from the package must stay below it.
  if (!run.settings.fileName && !names::IsSafe(entry.name)) {
    return MakeError(ErrorCode::kUnsafeName, Subject::kNone, {}, entry.name);
  }
  if (run.source.ready) {
    Result<void> ready = run.source.ready(entry, run.source);
    if (!ready) return ready;
  }
  if (!format::DataInside(entry.offset, entry.size, run.source.size)) {
    return MakeError(ErrorCode::kOutOfRange, Subject::kPackage, run.source.path, entry.name);
  }
  const std::string destination = run.DestinationOf(entry);
  run.WarnIfWrittenBefore(entry, destination);
  Result<void> done = run.settings.followLinks ? run.ByPath(entry, destination, readAhead)
                                               : run.ByHandle(entry, destination, readAhead);
  if (done) run.written.emplace(names::FoldedForCase(destination), destination);
  return done;
}

std::string Run::State::DestinationOf(const Entry& entry) const {
  if (settings.fileName) return platform::JoinPath(settings.destination, *settings.fileName);
  if (settings.flat) {
    return platform::JoinPath(settings.destination, std::string(names::LastComponent(entry.name)));
  }
  return names::JoinBelow(settings.destination, entry.name);
}

// Tells of it when `destination` is a file this run has written already: the same path, or
// another that the file system takes for the same file.
void Run::State::WarnIfWrittenBefore(const Entry& entry, const std::string& destination) const {
  const auto earlier = written.find(names::FoldedForCase(destination));
  if (earlier == written.end()) return;
  bool same = earlier->second == destination;
  if (!same) {
    platform::FileId a, b;
    same =
        platform::GetFileId(earlier->second, &a) && platform::GetFileId(destination, &b) && a == b;
  }
  if (same && settings.warning) {
    settings.warning(
        MakeError(ErrorCode::kOverwrites, Subject::kDestination, destination, entry.name));
  }
}

Result<void> Run::State::ByPath(const Entry& entry, const std::string& destination,
                                std::int64_t readAhead) {
  const bool made = !settings.fileName && !settings.flat &&
                    CreateParents(settings.destination, entry.name, &directories);
  if (settings.sweepLeftovers) {
    std::string dir;
    std::string leaf;
    if (platform::SplitAtLastSeparator(destination, &dir, &leaf)) {
      leftovers.Clear(nullptr, dir, made, leaf);
    }
  }
  Destination out(entry.name);
  Result<void> opened = out.Open(destination, source.id);
  if (!opened) return opened;
  return CopyOut(entry, out, destination, readAhead);
}

Result<void> Run::State::ByHandle(const Entry& entry, const std::string& destination,
                                  std::int64_t readAhead) {
  // The directory that holds the file, and the file's name in it.
  platform::Dir given;  // the directories of a file name the caller gave are the caller's
  const platform::Dir* dir = nullptr;
  bool made = false;  // the directory, by this run
  std::string leaf;
  std::string givenDir;
  const std::optional<std::string>& fileName = settings.fileName;
  if (fileName && platform::SplitAtLastSeparator(*fileName, &givenDir, &leaf)) {
    if (given.Open(platform::JoinPath(settings.destination, givenDir))) dir = &given;
  } else if (fileName || settings.flat) {
    leaf = fileName ? *fileName : std::string(names::LastComponent(entry.name));
    dir = chain.Base();
  } else {
    const std::vector<std::string_view> components = names::Components(entry.name);
    leaf = std::string(components.back());
    dir = chain.Below(components, components.size() - 1, &made);
  }
  if (dir == nullptr) {
    const bool link = platform::LastError() == platform::Error::kLink;
    return Failed(link ? ErrorCode::kLink : ErrorCode::kOpenError,
                  link ? Subject::kDirectory : Subject::kDestination, destination, entry.name);
  }
  if (settings.sweepLeftovers) leftovers.Clear(dir, dir->PathOf(""), made, leaf);
  Destination out(entry.name);  // after `given`, which it may still need as it goes
  Result<void> opened = out.OpenIn(*dir, leaf, destination, source.id);
  if (!opened) return opened;
  return CopyOut(entry, out, destination, readAhead);
}

// Streams the entry's bytes to the opened `out`, at path `destination`. A small resource is read
// through the window, read ahead up to `readAhead`.
Result<void> Run::State::CopyOut(const Entry& entry, Destination& out,
                                 const std::string& destination, std::int64_t readAhead) {
  platform::CopyResult copied = platform::CopyResult::kOk;
  if (entry.size > kWindowSize) {
    copied = platform::CopyRange(*source.file, entry.offset, entry.size, out.file());
  } else if (entry.size > 0) {
    const char* bytes =
        window.Bytes(*source.file, source.size, entry.offset, entry.size, readAhead);
    if (bytes == nullptr) {
      copied = platform::CopyResult::kReadFailed;
    } else if (!out.file().Write(bytes, entry.size)) {
      copied = platform::CopyResult::kWriteFailed;
    }
  }
  Result<void> done;
  if (copied == platform::CopyResult::kReadFailed) {
    done = Failed(ErrorCode::kReadError, Subject::kPackage, source.path, entry.name);
  } else if (copied == platform::CopyResult::kWriteFailed) {
    done = Failed(ErrorCode::kWriteError, Subject::kDestination, destination, entry.name);
  } else {
    // Closing is where a delayed write error shows.
    done = out.Finish();
  }
  if (!done) out.Abandon();
  return done;
}

namespace {

Error Cancelled(const Source& source) {
  return MakeError(ErrorCode::kCancelled, Subject::kPackage, source.path);
}

}  // namespace

Result<ExtractResult> Each(Source& source, const std::vector<const Entry*>& entries,
                           const Settings& settings) {
  progress::Tracker progress(settings.progress);
  if (progress.enabled()) {
    std::int64_t bytes = 0;
    for (const Entry* entry : entries) bytes += entry->size;
    progress.SetTotals(static_cast<int>(entries.size()), bytes);
  }
  Run run(source, settings);
  ExtractResult result;
  std::int64_t planStart = 0;
  std::int64_t readAhead = -1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = *entries[i];
    // An entry outside the run planned last starts the next run: each entry is looked at once
    // by a plan, however many there are.
    if (entry.offset < planStart || std::int64_t{entry.offset} + entry.size > readAhead) {
      planStart = entry.offset;
      readAhead = ReadAheadEnd(entries, i);
    }
    // Cancelled: what is left is not tried, so that one stop is not a failure per resource.
    if (platform::CancelRequested()) return Cancelled(source);
    if (settings.starting) settings.starting(entry);
    Result<void> done = run.One(entry, readAhead);
    if (done) {
      ++result.extracted;
    } else {
      ++result.failed;
      if (settings.warning) settings.warning(done.error());
    }
    if (!progress.Done(entry.size)) return Cancelled(source);
  }
  return result;
}

NameMatcher::NameMatcher(std::string_view pattern) : pattern_(pattern) {
  for (char& c : pattern_) c = platform::AsciiUpper(c);
}

bool NameMatcher::Matches(std::string_view name) {
  folded_.assign(name.begin(), name.end());
  for (char& c : folded_) c = platform::AsciiUpper(c);
  return folded_.find(pattern_) != std::string::npos;
}

}  // namespace tzk::extract
