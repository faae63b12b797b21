// Restoring from a backup, the package object's face: the core writes the package anew in place
// (package/restore_core.cpp), every resource named in the backup taking the backup's contents
// again, and the object prints the line of today for what failed.
//
// The new directory becomes the object's only when the new package is durable.
#include <tzk/package/ostrane_tzk.h>
#include <tzk/platform/output.h>

#include <new>
#include <string>
#include <vector>

#include "package/face_entries.h"
#include "package/face_state.h"
#include "package/messages.h"
#include "package/rewrite_core.h"
#include "package/rewrite_face.h"

namespace rw = tzk::rewrite;
using tzk::platform::Print;

bool OstraneTzk::RestoreBackup(const char* backupPath) try {
  if (!IsOpen()) return false;
  if (backupPath == nullptr) {
    rw::face::Print(rw::Refuse(tzk::ErrorCode::kOpenError, tzk::Subject::kBackup, {}));
    return false;
  }
  if (!path) {
    rw::face::Print(rw::Refuse(tzk::ErrorCode::kNoFile, tzk::Subject::kBackup, backupPath));
    return false;
  }
  const std::vector<tzk::Entry> current = tzk::face::ToEntries(*entries);
  rw::Rewritten done;
  const rw::Status status = rw::RestoreFile(
      rw::face::SourceOf(*path, *known->seen, current, trailer), backupPath,
      /*holdNewFile=*/false, rw::Staging::kAside, rw::face::HooksOf(progress), &done);
  if (!status.ok()) {
    rw::face::Print(status.failure());
    return false;
  }
  rw::face::Take(done, &*entries, &trailer, &*known->seen);
  return true;
} catch (const std::bad_alloc&) {
  Print(tzk::messages::kNoMemoryForRewrite, path ? path->c_str() : "");
  return false;
}
