// What the core's rewrites of a Package (rewrite_api.cpp, edit_api.cpp) share: the package as a
// rewrite reads it, the options' callbacks as its hooks, and the Package taking what a rewrite
// in place wrote.
#pragma once

#include <tzk/tzk.h>

#include <filesystem>
#include <optional>
#include <string>

#include "package/rewrite_core.h"

namespace tzk::rewrite::api {

// What a rewrite needs of the Package; kNoFile for one that was built, not opened.
Result<Source> SourceOf(const Package& package);
Hooks HooksOf(const RewriteOptions& options);
// After a rewrite in place: the Package describes and holds the new package. Throws
// std::bad_alloc, changing nothing, when the memory for that cannot be had.
void Adopt(Package& package, Rewritten&& done);
// kNoMemory about the package: a rewrite of it that could not have the memory it needed, which
// left every file as it was.
Error OutOfMemory(const Package& package) noexcept;
// The target and backup of a rewrite, as the platform takes them.
Result<void> NameEnds(const std::optional<std::filesystem::path>& target,
                      const std::optional<std::filesystem::path>& backup,
                      std::optional<std::string>* targetName,
                      std::optional<std::string>* backupName);

}  // namespace tzk::rewrite::api
