#include "extract/run.h"

#include <tzk/platform/cancel.h>

#include <algorithm>
#include <new>
#include <unordered_map>

#include "common/error_from.h"
#include "common/progress.h"
#include "extract/pool.h"
#include "extract/window.h"
#include "extract/writer.h"
#include "format/format.h"
#include "format/names.h"
#include "platform/dir.h"
#include "platform/pool.h"

namespace tzk::extract {

struct Run::State {
  State(Source& from, const Settings& how)
      : source(from), settings(how), writer(from, how, leftovers, /*positional=*/false) {}

  Source& source;
  const Settings& settings;
  SharedLeftovers leftovers;
  Writer writer;
  WrittenFiles written;
};

Run::Run(Source& source, const Settings& settings)
    : state_(std::make_unique<State>(source, settings)) {}
Run::~Run() = default;

Result<void> Run::One(const Entry& entry, std::int64_t readAhead) try {
  State& run = *state_;
  Result<void> checked = Check(entry, run.source, run.settings);
  if (!checked) return checked;
  const std::string destination = DestinationOf(run.settings, entry);
  // Kept, a file written before is not written over: there is nothing to tell.
  const std::optional<Error> overwrites =
      run.settings.keep ? std::nullopt : run.written.Overwrites(entry, destination);
  if (overwrites && run.settings.warning) run.settings.warning(*overwrites);
  Result<void> done =
      run.writer.Write(entry, destination, readAhead, !run.written.Near(entry, destination));
  // A file kept is there for the resources after it as a file written is.
  if (done || IsKept(run.settings, done.error())) run.written.Record(entry, destination);
  return done;
} catch (const std::bad_alloc&) {
  // The staged file has gone with its Destination; the next resource may well fit.
  return NoMemory(Subject::kPackage, state_->source.path, entry.name.view());
}

void Run::OnlyAmong(const std::vector<const Entry*>& entries) {
  state_->written.OnlyShared(state_->settings, entries);
}

Result<void> Check(const Entry& entry, Source& source, const Settings& settings) {
  // The caller's file name is used as given; one from the package must stay below it.
  if (!settings.fileName && !names::IsSafe(entry.name)) {
    return MakeError(ErrorCode::kUnsafeName, Subject::kNone, {}, entry.name.str());
  }
  if (source.ready) {
    Result<void> ready = source.ready(entry, source);
    if (!ready) return ready;
  }
  if (!format::DataInside(entry.offset, entry.size, source.size)) {
    return MakeError(ErrorCode::kOutOfRange, Subject::kPackage, source.path, entry.name.str());
  }
  return {};
}

std::string DestinationOf(const Settings& settings, const Entry& entry) {
  if (settings.fileName) return platform::JoinPath(settings.destination, *settings.fileName);
  if (settings.flat) {
    return platform::JoinPath(settings.destination, std::string(names::LastComponent(entry.name)));
  }
  return names::JoinBelow(settings.destination, entry.name);
}

namespace {

// A key of where `entry` goes that two destinations the file system may take for one another
// share: their names below the destination, or their last components when flat, folded as
// FoldedForCase folds them, hashed. Two different paths may share one too, which only costs
// keeping them.
std::uint64_t PathKey(const Settings& settings, const Entry& entry) {
  std::uint64_t hash = 14695981039346656037ULL;
  const auto add = [&hash](char c) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  };
  const auto addComponent = [&add](std::string_view component) {
    for (const char c : component) add(platform::AsciiUpper(c));
  };
  if (settings.flat) {
    addComponent(names::LastComponent(entry.name));
    return hash;
  }
  // The separators of a name are dropped where repeated, as JoinBelow drops them.
  bool first = true;
  names::ForEachComponent(entry.name, [&](std::string_view component) {
    if (!first) add('/');
    first = false;
    addComponent(component);
    return true;
  });
  return hash;
}

}  // namespace

void WrittenFiles::OnlyShared(const Settings& settings, const std::vector<const Entry*>& entries) {
  // Every resource goes to the caller's one file name: all of them may meet.
  if (settings.fileName) return;
  std::vector<std::uint64_t> keys;
  keys.reserve(entries.size());
  for (const Entry* entry : entries) keys.push_back(PathKey(settings, *entry));
  std::sort(keys.begin(), keys.end());
  std::vector<std::uint64_t> shared;
  for (std::size_t i = 1; i < keys.size(); ++i) {
    if (keys[i] == keys[i - 1] && (shared.empty() || shared.back() != keys[i])) {
      shared.push_back(keys[i]);
    }
  }
  shared_ = std::move(shared);
  settings_ = &settings;
}

bool WrittenFiles::MayMeet(const Entry& entry) const {
  return settings_ == nullptr ||
         std::binary_search(shared_.begin(), shared_.end(), PathKey(*settings_, entry));
}

std::optional<Error> WrittenFiles::Overwrites(const Entry& entry,
                                              const std::string& destination) const {
  if (!MayMeet(entry)) return std::nullopt;
  const auto earlier = written_.find(names::FoldedForCase(destination));
  if (earlier == written_.end()) return std::nullopt;
  bool same = earlier->second == destination;
  if (!same) {
    platform::FileId a, b;
    same =
        platform::GetFileId(earlier->second, &a) && platform::GetFileId(destination, &b) && a == b;
  }
  if (!same) return std::nullopt;
  return MakeError(ErrorCode::kOverwrites, Subject::kDestination, destination, entry.name.str());
}

bool WrittenFiles::Near(const Entry& entry, const std::string& destination) const {
  return MayMeet(entry) && written_.count(names::FoldedForCase(destination)) != 0;
}

void WrittenFiles::Record(const Entry& entry, const std::string& destination) {
  if (MayMeet(entry)) written_.emplace(names::FoldedForCase(destination), destination);
}

namespace {

Error Cancelled(const Source& source) {
  return MakeError(ErrorCode::kCancelled, Subject::kPackage, source.path);
}

}  // namespace

Result<ExtractResult> Each(Source& source, const std::vector<const Entry*>& entries,
                           const Settings& settings) {
  const int jobs = platform::JobsFor(settings.jobs);
  if (jobs > 1 && entries.size() > 1) return EachOnPool(source, entries, settings, jobs);
  progress::Tracker progress(settings.progress);
  if (progress.enabled()) {
    std::int64_t bytes = 0;
    for (const Entry* entry : entries) bytes += entry->size;
    progress.SetTotals(static_cast<int>(entries.size()), bytes);
  }
  Run run(source, settings);
  run.OnlyAmong(entries);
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
    } else if (IsKept(settings, done.error())) {
      ++result.kept;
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
