// The core's rewrites of a Package: the package object's state is the Package's own, and after
// a rewrite in place the Package takes the directory written and holds the new file, without
// reading its directory again.
#include "package/rewrite_api.h"

#include <tzk/tzk.h>

#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "package/directory.h"
#include "package/error_from.h"
#include "package/format.h"
#include "package/package_state.h"
#include "package/patch.h"
#include "package/path_name.h"
#include "package/rewrite_core.h"

namespace tzk::rewrite::api {

Result<Source> SourceOf(const Package& package) {
  const auto& state = PackageAccess::Of(package);
  Source source;
  source.path = state.name;
  if (!state.file.IsOpen()) return MakeError(ErrorCode::kNoFile, Subject::kPackage, source.path);
  source.seen = {state.id, state.size};
  source.entries = &state.entries;
  source.trailer = state.trailer;
  return source;
}

Hooks HooksOf(const RewriteOptions& options) {
  Hooks hooks;
  hooks.progress = options.progress;
  if (options.warning) {
    hooks.warning = [&options](const Failure& failure) { options.warning(failure.error); };
  }
  return hooks;
}

void Adopt(Package& package, Rewritten&& done) {
  auto& state = PackageAccess::Of(package);
  // What may fail for want of memory comes first, changing nothing when it does: the Package
  // then still describes the package it opened, never half of each.
  auto index = PackageAccess::NewIndex();
  // The new names borrow from both: the ones kept from the package's own blocks.
  state.names.Absorb(std::move(done.names));
  state.entries = std::move(done.entries);
  state.file = std::move(done.file);
  state.id = done.seen.id;
  state.size = done.seen.size;
  state.trailer.resourceCount = static_cast<std::int32_t>(state.entries.size());
  state.trailer.directoryOffset = done.directoryOffset;
  // For entries that are no longer the ones the old index was built from.
  state.index = std::move(index);
}

Error OutOfMemory(const Package& package) noexcept {
  return NoMemory(Subject::kPackage, PackageAccess::Of(package).name);
}

Result<void> NameEnds(const std::optional<std::filesystem::path>& target,
                      const std::optional<std::filesystem::path>& backup,
                      std::optional<std::string>* targetName,
                      std::optional<std::string>* backupName) {
  if (target) {
    Result<std::string> name = NameFor(*target, Subject::kTarget);
    if (!name) return name.error();
    *targetName = std::move(name.value());
  }
  if (backup) {
    Result<std::string> name = NameFor(*backup, Subject::kBackup);
    if (!name) return name.error();
    *backupName = std::move(name.value());
  }
  return {};
}

}  // namespace tzk::rewrite::api

namespace tzk {

using rewrite::api::Adopt;
using rewrite::api::HooksOf;
using rewrite::api::OutOfMemory;
using rewrite::api::SourceOf;

namespace {

// The replacement of each name that a replacement names: the last one given for it. A few names
// are compared with each entry as they are, without hashing every name of the package.
class LastReplacement {
 public:
  explicit LastReplacement(const std::vector<Replacement>& replacements) {
    for (std::size_t i = 0; i < replacements.size(); ++i) map_[replacements[i].name] = i;
    for (const auto& named : map_) few_.push_back({NameMatcher(named.first), named.second});
  }
  // The replacement of `name`, or npos.
  std::size_t Of(std::string_view name) const {
    if (few_.size() > kFew) {
      const auto found = map_.find(name);
      return found == map_.end() ? kNone : found->second;
    }
    for (const auto& named : few_) {
      if (named.first(name)) return named.second;
    }
    return kNone;
  }
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

 private:
  static constexpr std::size_t kFew = 8;
  std::unordered_map<std::string_view, std::size_t> map_;
  std::vector<std::pair<NameMatcher, std::size_t>> few_;
};

// For each entry, the file of the last replacement of its name; kNotFound for a name no entry
// has.
Result<std::vector<const std::string*>> FilesByEntry(const Package& package,
                                                     const std::vector<Replacement>& replacements,
                                                     const std::vector<std::string>& files) {
  const auto& state = PackageAccess::Of(package);
  const LastReplacement last(replacements);
  std::vector<bool> used(replacements.size(), false);
  std::vector<const std::string*> byEntry(state.entries.size(), nullptr);
  for (std::size_t i = 0; i < state.entries.size(); ++i) {
    const std::size_t found = last.Of(state.entries[i].name);
    if (found == LastReplacement::kNone) continue;
    byEntry[i] = &files[found];
    used[found] = true;
  }
  for (const Replacement& replacement : replacements) {
    if (!used[last.Of(replacement.name)]) {
      return MakeError(ErrorCode::kNotFound, Subject::kPackage, state.name, replacement.name);
    }
  }
  return byEntry;
}

// A replace in place by a patch (patch.h).
Result<void> Patch(Package& package, const rewrite::Source& source,
                   std::vector<const std::string*> byEntry, const ReplaceOptions& options,
                   const rewrite::MadeContents& made = {}) {
  if (options.target) {
    return MakeError(ErrorCode::kOther, Subject::kTarget, options.target->string());
  }
  rewrite::PatchRequest request;
  request.files = std::move(byEntry);
  request.made = made;
  if (options.backup) {
    Result<std::string> backup = NameFor(*options.backup, Subject::kBackup);
    if (!backup) return backup.error();
    request.backup = std::move(backup.value());
  }
  rewrite::Rewritten done;
  const rewrite::Status status = rewrite::PatchFile(source, request, HooksOf(options), &done);
  if (!status.ok()) return status.failure().error;
  // A patch leaves the package in its file, which the package holds open already.
  if (!done.file.IsOpen()) done.file = std::move(PackageAccess::Of(package).file);
  Adopt(package, std::move(done));
  return {};
}

// The full rewrite of `request`; in place, the Package then takes the new package.
Result<void> RewriteWhole(Package& package, const rewrite::Source& source,
                          rewrite::ReplaceRequest& request, const RewriteOptions& options) {
  request.holdNewFile = !request.target;
  rewrite::Rewritten done;
  const rewrite::Status status = rewrite::ReplaceFile(source, request, HooksOf(options), &done);
  if (!status.ok()) return status.failure().error;
  if (!request.target) Adopt(package, std::move(done));
  return {};
}

}  // namespace

Result<void> Replace(Package& package, const std::vector<Replacement>& replacements,
                     const ReplaceOptions& options) try {
  Result<rewrite::Source> source = SourceOf(package);
  if (!source) return source.error();
  std::vector<std::string> files;
  for (const Replacement& replacement : replacements) {
    Result<std::string> file = NameFor(replacement.file, Subject::kResourceFile);
    if (!file) return file.error();
    files.push_back(std::move(file.value()));
  }
  Result<std::vector<const std::string*>> byEntry = FilesByEntry(package, replacements, files);
  if (!byEntry) return byEntry.error();
  if (options.patch) return Patch(package, source.value(), std::move(byEntry).value(), options);
  rewrite::ReplaceRequest request;
  request.files = std::move(byEntry).value();
  Result<void> ends =
      rewrite::api::NameEnds(options.target, options.backup, &request.target, &request.backup);
  if (!ends) return ends.error();
  return RewriteWhole(package, source.value(), request, options);
} catch (const std::bad_alloc&) {
  return OutOfMemory(package);
}

Result<void> ReplaceWith(Package& package, std::string_view name, const Contents& contents,
                         const ReplaceOptions& options) try {
  Result<rewrite::Source> source = SourceOf(package);
  if (!source) return source.error();
  const std::string resource(name);
  if (contents.size < 0 || !contents.write) {
    return MakeError(ErrorCode::kOther, Subject::kResourceFile, resource, resource);
  }
  // Every entry of the name is marked with `resource`, which stands for the contents.
  const std::vector<Entry>& entries = *source.value().entries;
  std::vector<const std::string*> byEntry(entries.size(), nullptr);
  const NameMatcher matches(resource);
  bool found = false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!matches(entries[i].name)) continue;
    byEntry[i] = &resource;
    found = true;
  }
  if (!found)
    return MakeError(ErrorCode::kNotFound, Subject::kPackage, source.value().path, resource);
  const rewrite::MadeContents made{&resource, &contents};
  if (options.patch) return Patch(package, source.value(), std::move(byEntry), options, made);
  rewrite::ReplaceRequest request;
  request.files = std::move(byEntry);
  request.made = made;
  Result<void> ends =
      rewrite::api::NameEnds(options.target, options.backup, &request.target, &request.backup);
  if (!ends) return ends.error();
  return RewriteWhole(package, source.value(), request, options);
} catch (const std::bad_alloc&) {
  return OutOfMemory(package);
}

Result<void> Compact(Package& package, const CompactOptions& options) try {
  Result<rewrite::Source> source = SourceOf(package);
  if (!source) return source.error();
  rewrite::ReplaceRequest request;
  request.files.assign(source.value().entries->size(), nullptr);
  std::optional<std::string> unused;
  Result<void> ends =
      rewrite::api::NameEnds(options.target, std::nullopt, &request.target, &unused);
  if (!ends) return ends.error();
  return RewriteWhole(package, source.value(), request, options);
} catch (const std::bad_alloc&) {
  return OutOfMemory(package);
}

Result<RestoreResult> Restore(Package& package, const std::filesystem::path& backup,
                              const RewriteOptions& options) try {
  Result<rewrite::Source> source = SourceOf(package);
  if (!source) return source.error();
  Result<std::string> backupName = NameFor(backup, Subject::kBackup);
  if (!backupName) return backupName.error();
  rewrite::Rewritten done;
  const rewrite::Status status = rewrite::RestoreFile(
      source.value(), backupName.value(),
      /*holdNewFile=*/true, rewrite::Staging::kBeside, HooksOf(options), &done);
  if (!status.ok()) return status.failure().error;
  RestoreResult result{done.restored, std::move(done.notInPackage)};
  Adopt(package, std::move(done));
  return result;
} catch (const std::bad_alloc&) {
  return OutOfMemory(package);
}

}  // namespace tzk
