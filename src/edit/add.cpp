// Adding resources: the names are checked against the Package, then the steps of one edit are
// listed for the rewrite that replace uses too (edit_file.cpp). Nothing is touched until every
// name has passed.
#include <tzk/edit.h>

#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/error_from.h"
#include "common/path_name.h"
#include "edit/add_found.h"
#include "edit/edit_package.h"
#include "edit/engine.h"
#include "read/package_state.h"

namespace tzk {

namespace {

using rewrite::Piece;

// The names of `additions`, checked; kDuplicateName for the second of one name.
Result<void> CheckAdditions(const Package& package, const std::vector<Addition>& additions,
                            bool replace) {
  std::set<std::string_view> given;
  for (const Addition& addition : additions) {
    if (std::optional<Error> refused = edit::RefuseNew(package, addition.name, replace))
      return *refused;
    if (!given.insert(addition.name).second) {
      return edit::NameError(ErrorCode::kDuplicateName, package, addition.name);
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
  std::vector<Piece> pieces = edit::EveryEntry(package);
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
      edit::NameEnds(options.target, options.backup, &request.target, &request.backup);
  if (!ends) return ends;
  request.pieces = AddedPieces(package, additions, files, identities, request.backup.has_value());
  return edit::Run(package, request, options);
} catch (const std::bad_alloc&) {
  return edit::OutOfMemory(package);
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

}  // namespace tzk
