// Removing resources: every resource of each name given leaves the package, its contents to the
// backup when one is asked for.
#include <tzk/edit.h>

#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "edit/edit_package.h"
#include "edit/engine.h"

namespace tzk {

Result<void> Remove(Package& package, const std::vector<std::string>& names,
                    const RemoveOptions& options) try {
  std::set<std::string_view> removed;
  for (const std::string& name : names) {
    if (package.Find(name) == nullptr) return edit::NameError(ErrorCode::kNotFound, package, name);
    removed.insert(name);
  }
  rewrite::EditRequest request;
  Result<void> ends =
      edit::NameEnds(options.target, options.backup, &request.target, &request.backup);
  if (!ends) return ends;
  request.pieces = edit::EveryEntry(package);
  for (rewrite::Piece& piece : request.pieces) {
    if (removed.count(package.Entries()[piece.entry].name) == 0) continue;
    piece.kept = false;
    piece.saved = request.backup.has_value();
  }
  return edit::Run(package, request, options);
} catch (const std::bad_alloc&) {
  return edit::OutOfMemory(package);
}

}  // namespace tzk
