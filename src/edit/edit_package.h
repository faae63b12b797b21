// What the core's edits of a Package (replace.cpp, restore.cpp, add.cpp, remove.cpp,
// rename.cpp) share: the package as the engine reads it, the options' callbacks as its hooks,
// the names an edit is given checked against the package, and the Package taking what a rewrite
// in place wrote.
#pragma once

#include <tzk/edit.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/engine.h"

namespace tzk::edit {

// What a rewrite needs of the Package; kNoFile for one that was built, not opened.
Result<rewrite::Source> SourceOf(const Package& package);
rewrite::Hooks HooksOf(const RewriteOptions& options);
// After a rewrite in place: the Package describes and holds the new package. Throws
// std::bad_alloc, changing nothing, when the memory for that cannot be had.
void Adopt(Package& package, rewrite::Rewritten&& done);
// kNoMemory about the package: a rewrite of it that could not have the memory it needed, which
// left every file as it was.
Error OutOfMemory(const Package& package) noexcept;
// The target and backup of a rewrite, as the platform takes them; kInexactName for a path with
// no exact form in the system code page (Windows).
Result<void> NameEnds(const std::optional<std::filesystem::path>& target,
                      const std::optional<std::filesystem::path>& backup,
                      std::optional<std::string>* targetName,
                      std::optional<std::string>* backupName);

// An Error of `code` about `name` in `package` (Subject::kPackage, the package's path).
Error NameError(ErrorCode code, const Package& package, std::string_view name);
// Why `name` cannot be given to a resource of `package`, if it cannot:
//   kTooLong     longer than a package holds
//   kUnsafeName  extraction would refuse it on either family of systems
//   kExists      the package has it already, unless `replace`
std::optional<Error> RefuseNew(const Package& package, std::string_view name, bool replace);
// One step per entry of the package, each keeping its name and contents.
std::vector<rewrite::Piece> EveryEntry(const Package& package);
// A replace in place by a patch (patch_file.h): each entry `byEntry` lists taking the file it
// gives it, or the contents `made` has for it, the others their own contents; the Package then
// describes the new package. `options.patch` is taken as set. Fails as PatchFile does, and with
//   kOther  `options.target` is set, touching nothing (Subject::kTarget)
Result<void> Patch(Package& package, const rewrite::Source& source,
                   std::vector<rewrite::Taking> byEntry, const ReplaceOptions& options,
                   const rewrite::MadeContents& made);
// Runs the edit; in place, the Package then takes the new package.
Result<void> Run(Package& package, rewrite::EditRequest& request, const RewriteOptions& options);

}  // namespace tzk::edit
