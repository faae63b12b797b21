// Renaming a resource: every resource of the name takes the new one, which is checked as an
// added name is.
#include <tzk/edit.h>

#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "edit/edit_package.h"
#include "edit/engine.h"

namespace tzk {

Result<void> Rename(Package& package, std::string_view from, std::string_view to,
                    const RenameOptions& options) try {
  if (package.Find(from) == nullptr) return edit::NameError(ErrorCode::kNotFound, package, from);
  if (std::optional<Error> refused = edit::RefuseNew(package, to, /*replace=*/false))
    return *refused;
  rewrite::EditRequest request;
  Result<void> ends =
      edit::NameEnds(options.target, std::nullopt, &request.target, &request.backup);
  if (!ends) return ends;
  const std::string newName(to);
  request.pieces = edit::EveryEntry(package);
  for (rewrite::Piece& piece : request.pieces) {
    if (package.Entries()[piece.entry].name == from) piece.name = &newName;
  }
  return edit::Run(package, request, options);
} catch (const std::bad_alloc&) {
  return edit::OutOfMemory(package);
}

}  // namespace tzk
