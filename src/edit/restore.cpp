// tzk::Restore: the package written anew in place by the engine's restore (restore_file.cpp),
// the Package taking what it wrote.
#include <tzk/edit.h>

#include <new>
#include <string>
#include <utility>

#include "common/path_name.h"
#include "edit/edit_package.h"
#include "edit/engine.h"

namespace tzk {

Result<RestoreResult> Restore(Package& package, const std::filesystem::path& backup,
                              const RewriteOptions& options) try {
  Result<rewrite::Source> source = edit::SourceOf(package);
  if (!source) return source.error();
  Result<std::string> backupName = NameFor(backup, Subject::kBackup);
  if (!backupName) return backupName.error();
  rewrite::Rewritten done;
  const Result<void> status =
      rewrite::RestoreFile(source.value(), backupName.value(),
                           /*holdNewFile=*/true, rewrite::Staging::kBeside,
                           rewrite::NoneNamed::kLeave, edit::HooksOf(options), &done);
  if (!status) return status.error();
  RestoreResult result{done.restored, std::move(done.notInPackage)};
  // Restoring nothing, the engine has left the package as it was.
  if (result.restored > 0) edit::Adopt(package, std::move(done));
  return result;
} catch (const std::bad_alloc&) {
  return edit::OutOfMemory(package);
}

}  // namespace tzk
