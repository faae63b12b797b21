// Restoring from a backup, the package object's face: the core writes the package anew in place
// (edit/restore_file.cpp), every resource named in the backup taking the backup's contents
// again, and the object prints the line of today for what failed.
//
// The new directory becomes the object's only when the new package is durable.
#include <tzk/package/ostrane_tzk.h>

#include <new>
#include <string>
#include <vector>

#include "common/error_from.h"
#include "edit/engine.h"
#include "faces/lines.h"
#include "faces/object_state.h"
#include "faces/records.h"
#include "faces/rewrites.h"

namespace rw = tzk::rewrite;

bool OstraneTzk::RestoreBackup(const char* backupPath) try {
  if (!IsOpen()) return false;
  if (backupPath == nullptr) {
    tzk::lines::SayRewrite(tzk::MakeError(tzk::ErrorCode::kOpenError, tzk::Subject::kBackup, {}));
    return false;
  }
  if (!path) {
    tzk::lines::SayRewrite(
        tzk::MakeError(tzk::ErrorCode::kNoFile, tzk::Subject::kBackup, backupPath));
    return false;
  }
  const std::vector<tzk::Entry> current = tzk::face::ToEntries(*entries);
  rw::Rewritten done;
  const tzk::Result<void> status =
      rw::RestoreFile(rw::face::SourceOf(*path, *known->seen, current, trailer), backupPath,
                      /*holdNewFile=*/false, rw::Staging::kAside, rw::NoneNamed::kRewrite,
                      rw::face::HooksOf(progress), &done);
  if (!status) {
    tzk::lines::SayRewrite(status.error());
    return false;
  }
  rw::face::Take(done, &*entries, &trailer, &*known->seen);
  return true;
} catch (const std::bad_alloc&) {
  tzk::lines::SayNoMemoryForRewrite(path ? path->c_str() : "");
  return false;
}
