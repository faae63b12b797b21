// Adding, removing and renaming resources: each checks the names it is given against the
// Package, then lists the steps of one edit for the rewrite that replace uses too
// (replace_core.cpp). Nothing is touched until every name has passed.
#include <tzk/tzk.h>

#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "package/add_found.h"
#include "package/error_from.h"
#include "package/format.h"
#include "package/names.h"
#include "package/package_state.h"
#include "package/path_name.h"
#include "package/rewrite_api.h"
#include "package/rewrite_core.h"

namespace tzk {

namespace {

using rewrite::Piece;

Error NameError(ErrorCode code, const Package& package, std::string_view name) {
  return MakeError(code, Subject::kPackage, PackageAccess::Of(package).name, std::string(name));
}

// A new name must be extracted alike wherever the package goes.
bool SafeEverywhere(std::string_view name) {
  return names::IsSafe(name, names::Rules::kPosix) && names::IsSafe(name, names::Rules::kWindows);
}

// Why `name` cannot be given to a resource of `package`, if it cannot: too long, unsafe, or the
// package has it already and `replace` does not allow that.
std::optional<Error> RefuseNew(const Package& package, std::string_view name, bool replace) {
  if (!format::NameFits(name)) return NameError(ErrorCode::kTooLong, package, name);
  if (!SafeEverywhere(name)) return NameError(ErrorCode::kUnsafeName, package, name);
  if (!replace && package.Find(name) != nullptr) {
    return NameError(ErrorCode::kExists, package, name);
  }
  return std::nullopt;
}

// One step per entry of the package, each keeping its name and contents.
std::vector<Piece> EveryEntry(const Package& package) {
  std::vector<Piece> pieces(package.Entries().size());
  for (std::size_t i = 0; i < pieces.size(); ++i) pieces[i].entry = i;
  return pieces;
}

// Runs the edit; in place, the Package then takes the new package.
Result<void> Run(Package& package, rewrite::EditRequest& request, const RewriteOptions& options) {
  Result<rewrite::Source> source = rewrite::api::SourceOf(package);
  if (!source) return source.error();
  const bool inPlace = !request.target;
  request.holdNewFile = inPlace;
  rewrite::Rewritten done;
  const rewrite::Status status =
      rewrite::EditFile(source.value(), request, rewrite::api::HooksOf(options), &done);
  if (!status.ok()) return status.failure().error;
  if (inPlace) rewrite::api::Adopt(package, std::move(done));
  return {};
}

// The names of `additions`, checked; kDuplicateName for the second of one name.
Result<void> CheckAdditions(const Package& package, const std::vector<Addition>& additions,
                            bool replace) {
  std::set<std::string_view> given;
  for (const Addition& addition : additions) {
    if (std::optional<Error> refused = RefuseNew(package, addition.name, replace)) return *refused;
    if (!given.insert(addition.name).second) {
      return NameError(ErrorCode::kDuplicateName, package, addition.name);
    }
  }
  return {};
}

// Every entry of a name added takes its file where it stands; the other names go at the end.
// Each file must be its identity, when there are identities.
std::vector<Piece> AddedPieces(const Package& package, const std::vector<Addition>& additions,
                               const std::vector<std::string>& files,
                               const std::vector<platform::FileId>* identities, bool saved) {
  const auto identity = [identities](std::size_t i) {
    return identities != nullptr ? &(*identities)[i] : nullptr;
  };
  std::unordered_map<std::string_view, std::size_t> byName;
  for (std::size_t i = 0; i < additions.size(); ++i) byName.emplace(additions[i].name, i);
  std::vector<Piece> pieces = EveryEntry(package);
  for (Piece& piece : pieces) {
    const auto found = byName.find(package.Entries()[piece.entry].name);
    if (found == byName.end()) continue;
    piece.file = &files[found->second];
    piece.identity = identity(found->second);
    piece.saved = saved;
  }
  for (std::size_t i = 0; i < additions.size(); ++i) {
    if (package.Find(additions[i].name) != nullptr) continue;
    Piece added;
    added.name = &additions[i].name;
    added.file = &files[i];
    added.identity = identity(i);
    pieces.push_back(added);
  }
  return pieces;
}

Result<void> AddChecked(Package& package, const std::vector<Addition>& additions,
                        const std::vector<platform::FileId>* identities,
                        const AddOptions& options) try {
  Result<void> checked = CheckAdditions(package, additions, options.replace);
  if (!checked) return checked;
  std::vector<std::string> files;
  for (const Addition& addition : additions) {
    Result<std::string> file = NameFor(addition.file, Subject::kResourceFile);
    if (!file) return file.error();
    files.push_back(std::move(file.value()));
  }
  rewrite::EditRequest request;
  Result<void> ends =
      rewrite::api::NameEnds(options.target, options.backup, &request.target, &request.backup);
  if (!ends) return ends;
  request.pieces = AddedPieces(package, additions, files, identities, request.backup.has_value());
  return Run(package, request, options);
} catch (const std::bad_alloc&) {
  return rewrite::api::OutOfMemory(package);
}

}  // namespace

Result<void> Add(Package& package, const std::vector<Addition>& additions,
                 const AddOptions& options) {
  return AddChecked(package, additions, nullptr, options);
}

namespace edit {

Result<void> AddFound(Package& package, const std::vector<Addition>& additions,
                      const std::vector<platform::FileId>& identities, const AddOptions& options) {
  if (identities.size() != additions.size()) {
    return MakeError(ErrorCode::kOther, Subject::kPackage, PackageAccess::Of(package).name);
  }
  return AddChecked(package, additions, &identities, options);
}

}  // namespace edit

Result<void> Remove(Package& package, const std::vector<std::string>& names,
                    const RemoveOptions& options) try {
  std::set<std::string_view> removed;
  for (const std::string& name : names) {
    if (package.Find(name) == nullptr) return NameError(ErrorCode::kNotFound, package, name);
    removed.insert(name);
  }
  rewrite::EditRequest request;
  Result<void> ends =
      rewrite::api::NameEnds(options.target, options.backup, &request.target, &request.backup);
  if (!ends) return ends;
  request.pieces = EveryEntry(package);
  for (Piece& piece : request.pieces) {
    if (removed.count(package.Entries()[piece.entry].name) == 0) continue;
    piece.kept = false;
    piece.saved = request.backup.has_value();
  }
  return Run(package, request, options);
} catch (const std::bad_alloc&) {
  return rewrite::api::OutOfMemory(package);
}

Result<void> Rename(Package& package, std::string_view from, std::string_view to,
                    const RenameOptions& options) try {
  if (package.Find(from) == nullptr) return NameError(ErrorCode::kNotFound, package, from);
  if (std::optional<Error> refused = RefuseNew(package, to, /*replace=*/false)) return *refused;
  rewrite::EditRequest request;
  Result<void> ends =
      rewrite::api::NameEnds(options.target, std::nullopt, &request.target, &request.backup);
  if (!ends) return ends;
  const std::string newName(to);
  request.pieces = EveryEntry(package);
  for (Piece& piece : request.pieces) {
    if (package.Entries()[piece.entry].name == from) piece.name = &newName;
  }
  return Run(package, request, options);
} catch (const std::bad_alloc&) {
  return rewrite::api::OutOfMemory(package);
}

}  // namespace tzk
