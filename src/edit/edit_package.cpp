// The core's edits of a Package: the package object's state is the Package's own, and after a
// rewrite in place the Package takes the directory written and holds the new file, without
// reading its directory again.
#include "edit/edit_package.h"

#include <new>
#include <string>
#include <utility>

#include "common/error_from.h"
#include "common/path_name.h"
#include "edit/patch_file.h"
#include "format/format.h"
#include "format/names.h"
#include "read/package_state.h"

namespace tzk::edit {

namespace {

// A new name must be extracted alike wherever the package goes.
bool SafeEverywhere(std::string_view name) {
  return names::IsSafe(name, names::Rules::kPosix) && names::IsSafe(name, names::Rules::kWindows);
}

}  // namespace

Result<rewrite::Source> SourceOf(const Package& package) {
  const auto& state = PackageAccess::Of(package);
  rewrite::Source source;
  source.path = state.name;
  if (!state.file.IsOpen()) return MakeError(ErrorCode::kNoFile, Subject::kPackage, source.path);
  source.seen = {state.id, state.size};
  source.entries = &state.entries;
  source.trailer = state.trailer;
  return source;
}

rewrite::Hooks HooksOf(const RewriteOptions& options) {
  rewrite::Hooks hooks;
  hooks.progress = options.progress;
  hooks.warning = options.warning;
  return hooks;
}

void Adopt(Package& package, rewrite::Rewritten&& done) {
  auto& state = PackageAccess::Of(package);
  // What may fail for want of memory comes first, changing nothing when it does: the Package
  // then still describes the package it opened, never half of each.
  auto index = PackageAccess::NewIndex();
  // The new names borrow from both: the ones kept from the package's own blocks.
  state.names.Absorb(std::move(done.names));
  if (done.inOrder) {
    // The same entries, each at its new place: nothing to allocate, nothing to fail.
    std::vector<Entry>& entries = state.entries;
    rewrite::ForEachPlace(
        done, entries.size(), [&entries](std::size_t i) { return entries[i].size; },
        [&entries](std::size_t i, std::uint32_t offset, std::uint32_t size) {
          entries[i].offset = offset;
          entries[i].size = size;
        });
  } else {
    state.entries = std::move(done.entries);
  }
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

Error NameError(ErrorCode code, const Package& package, std::string_view name) {
  return MakeError(code, Subject::kPackage, PackageAccess::Of(package).name, std::string(name));
}

std::optional<Error> RefuseNew(const Package& package, std::string_view name, bool replace) {
  if (!format::NameFits(name)) return NameError(ErrorCode::kTooLong, package, name);
  if (!SafeEverywhere(name)) return NameError(ErrorCode::kUnsafeName, package, name);
  if (!replace && package.Find(name) != nullptr) {
    return NameError(ErrorCode::kExists, package, name);
  }
  return std::nullopt;
}

std::vector<rewrite::Piece> EveryEntry(const Package& package) {
  std::vector<rewrite::Piece> pieces(package.Entries().size());
  for (std::size_t i = 0; i < pieces.size(); ++i) pieces[i].entry = i;
  return pieces;
}

Result<void> Patch(Package& package, const rewrite::Source& source,
                   std::vector<rewrite::Taking> byEntry, const ReplaceOptions& options,
                   const rewrite::MadeContents& made) {
  if (options.target) {
    return MakeError(ErrorCode::kOther, Subject::kTarget, options.target->string());
  }
  rewrite::PatchRequest request;
  request.taking = std::move(byEntry);
  request.made = made;
  if (options.backup) {
    Result<std::string> backup = NameFor(*options.backup, Subject::kBackup);
    if (!backup) return backup.error();
    request.backup = std::move(backup.value());
  }
  rewrite::Rewritten done;
  const Result<void> status = rewrite::PatchFile(source, request, HooksOf(options), &done);
  if (!status) return status.error();
  // A patch leaves the package in its file, which the package holds open already.
  if (!done.file.IsOpen()) done.file = std::move(PackageAccess::Of(package).file);
  Adopt(package, std::move(done));
  return {};
}

Result<void> Run(Package& package, rewrite::EditRequest& request, const RewriteOptions& options) {
  Result<rewrite::Source> source = SourceOf(package);
  if (!source) return source.error();
  const bool inPlace = !request.target;
  request.holdNewFile = inPlace;
  rewrite::Rewritten done;
  const Result<void> status = rewrite::EditFile(source.value(), request, HooksOf(options), &done);
  if (!status) return status.error();
  if (inPlace) Adopt(package, std::move(done));
  return {};
}

}  // namespace tzk::edit
