// The core's extraction: resources of an opened Package, read through the file it holds open.
#include <tzk/extract.h>
#include <tzk/platform/cancel.h>

#include <new>

#include "common/error_from.h"
#include "common/path_name.h"
#include "extract/run.h"
#include "format/glob.h"
#include "read/package_state.h"

namespace tzk {

namespace {

// The Package's own file, always ready; an entry that is not the Package's is refused as
// Package::ReadAt refuses it.
extract::Source SourceOf(const Package& package) {
  // The source keeps the addresses of the package's file and entry list, so the package must stay
  // alive and in place while the source is used.
  const auto& state = PackageAccess::Of(package);
  extract::Source source;
  source.file = &state.file;
  source.path = state.name;
  source.size = state.size;
  source.id = state.id;
  const std::vector<Entry>* entries = &state.entries;
  source.ready = [entries](const Entry& entry, extract::Source& self) -> Result<void> {
    // Membership goes by address, not by name: a copy of an entry is refused even if its fields
    // are equal. With 3 entries, data() + 3 is already outside.
    const bool ours = !entries->empty() && &entry >= entries->data() &&
                      &entry < entries->data() + entries->size();
    if (ours) return {};
    return MakeError(ErrorCode::kOutOfRange, Subject::kPackage, self.path, entry.name.str());
  };
  return source;
}

Result<extract::Settings> SettingsOf(const ExtractOptions& options, bool sweepLeftovers) {
  Result<std::string> destination = NameFor(options.destination, Subject::kDestination);
  if (!destination) return destination.error();
  extract::Settings settings;
  settings.destination = platform::ResolveDriveRelative(destination.value());
  settings.flat = options.flat;
  settings.fileName = options.fileName;
  settings.followLinks = options.followLinks;
  settings.keep = options.keep;
  settings.sweepLeftovers = sweepLeftovers;
  settings.progress = options.progress;
  settings.starting = options.starting;
  settings.warning = options.warning;
  settings.jobs = options.jobs;
  return settings;
}

}  // namespace

Result<void> Extract(const Package& package, const Entry& entry,
                     const ExtractOptions& options) try {
  extract::Source source = SourceOf(package);
  // One resource: listing its directory for a killed run's files would cost more than the file.
  const Result<extract::Settings> made = SettingsOf(options, /*sweepLeftovers=*/false);
  if (!made) return made.error();
  const extract::Settings& settings = made.value();
  if (platform::CancelRequested()) {
    return MakeError(ErrorCode::kCancelled, Subject::kPackage, source.path, entry.name.str());
  }
  if (settings.starting) settings.starting(entry);
  // Run holds references to `source` and `settings`, so both are declared before it and outlive
  // it.
  extract::Run run(source, settings);
  // The end is added up in 64 bits: offset 100 and size 50 let reading ahead go up to 150, the end
  // of this resource.
  Result<void> done = run.One(entry, std::int64_t{entry.offset} + entry.size);
  if (!done) {
    // Once cancelling was asked for, any failure is told as kCancelled, with its other details
    // left as they were. Otherwise the error goes back unchanged, also for a file that `keep` left
    // alone, which the list form counts as kept instead.
    if (!platform::CancelRequested()) return done;
    Error stopped = done.error();
    stopped.code = ErrorCode::kCancelled;
    return stopped;
  }
  // The file is already written here: a false from `progress` changes the result to kCancelled,
  // but does not undo the file.
  if (settings.progress && !settings.progress(Progress{1, 1, entry.size, entry.size})) {
    return MakeError(ErrorCode::kCancelled, Subject::kPackage, source.path, entry.name.str());
  }
  return {};
} catch (const std::bad_alloc&) {
  // The locals of the try block are gone in its handler, so the name is fetched from the package
  // again.
  return NoMemory(Subject::kPackage, PackageAccess::Of(package).name, entry.name.view());
}

// A resource that fails does not fail the call: it is counted in `failed` and the list goes on, so
// callers must look at the counts as well.
Result<ExtractResult> Extract(const Package& package, const std::vector<const Entry*>& entries,
                              const ExtractOptions& options) try {
  extract::Source source = SourceOf(package);
  const Result<extract::Settings> settings = SettingsOf(options, /*sweepLeftovers=*/true);
  if (!settings) return settings.error();
  return extract::Each(source, entries, settings.value());
} catch (const std::bad_alloc&) {
  // Outside any one resource (each fails alone, told to `warning`): the list stops here.
  return NoMemory(Subject::kPackage, PackageAccess::Of(package).name);
}

std::vector<const Entry*> FindMatching(const Package& package, std::string_view pattern, bool all) {
  std::vector<const Entry*> found;
  // The pattern may stand anywhere in the name, with ASCII case ignored: "TEX" finds
  // "data/textures/a". An empty pattern matches every name.
  extract::NameMatcher matcher(pattern);
  for (const Entry& entry : package.Entries()) {
    if (!matcher.Matches(entry.name)) continue;
    // The address of the package's own entry is kept, as the check in SourceOf needs; it must not
    // be used after the package is gone.
    found.push_back(&entry);
    if (!all) break;
  }
  return found;
}

std::vector<const Entry*> FindMatching(const Package& package, const NameFilter& filter, bool all) {
  std::vector<const Entry*> found;
  // The filter is compiled once, before the loop, and then asked about each name in package order.
  const glob::Filter compiled(filter);
  for (const Entry& entry : package.Entries()) {
    if (!compiled.Selects(entry.name)) continue;
    found.push_back(&entry);
    if (!all) break;
  }
  return found;
}

}  // namespace tzk
