// Restoring from a backup: the package is written anew in place, every resource named in the
// backup taking the backup's contents again and every other resource keeping its own.
//
// The backup is read like any package, with every count, offset and length checked; the new
// directory becomes the object's only when the new package is durable.
#include <string>
#include <vector>

#include "package/face_entries.h"
#include "package/format.h"
#include "package/index.h"
#include "package/messages.h"
#include "package/ostrane_tzk.h"
#include "package/progress.h"
#include "package/rewrite_support.h"
#include "platform/output.h"
#include "platform/rewrite.h"

using tzk::platform::Print;
namespace rw = tzk::rewrite;

bool OstraneTzk::RestoreBackup(const char* backupPath) {
  if (!IsOpen()) return false;
  if (backupPath == nullptr) {
    Print(rw::kOpenBackupError, "");
    return false;
  }
  if (!path) {
    Print(rw::kNoPackageFile, backupPath);
    return false;
  }
  const std::string backupName = backupPath;
  if (rw::SameFile(*path, rw::kTempName)) {
    Print(tzk::messages::kBothReadAndWritten, path->c_str());
    return false;
  }
  if (rw::RefuseOverlap({backupName}, {*path, rw::kTempName})) return false;

  // The backup is read and checked whole before the package is touched: a backup that is not
  // one, or whose data would not be there, never makes the package leave its path, not even
  // for a moment.
  auto refuse = [](const char* message, const std::string& name) {
    Print(message, name.c_str());
    return false;
  };
  tzk::platform::File backup;
  if (!backup.Open(backupName, tzk::platform::File::Mode::kRead)) {
    return refuse(rw::kOpenBackupError, backupName);
  }
  tzk::format::Trailer backupTrailer;
  std::vector<tzk::Entry> records;
  switch (tzk::format::ReadDirectory(backup, &backupTrailer, &records)) {
    case tzk::format::ReadStatus::kOk:
      break;
    case tzk::format::ReadStatus::kIoError:
      return refuse(rw::kReadBackupError, backupName);
    case tzk::format::ReadStatus::kInvalid:
      return refuse(tzk::messages::kInvalidPackage, backupName);
  }
  if (backupTrailer.status == tzk::format::kStatusUnusable) {
    return refuse(tzk::messages::kInvalidPackage, backupName);
  }
  const std::vector<TzkEntry> items = tzk::face::ToTzkEntries(std::move(records));
  std::int64_t backupSize = 0;
  if (!backup.Size(&backupSize)) return refuse(rw::kReadBackupError, backupName);
  // The package was found to be the file Open read, at the size it had then.
  const std::int64_t sourceSize = seen->size;

  // The first item of each name is the one restored.
  tzk::NameIndex itemNames;
  itemNames.Build(items);
  for (const TzkEntry& entry : *entries) {
    const int found = itemNames.First(items, entry.name);
    const TzkEntry& data = found >= 0 ? items[static_cast<std::size_t>(found)] : entry;
    if (!tzk::format::DataInside(data.offset, data.size, found >= 0 ? backupSize : sourceSize)) {
      return refuse(tzk::messages::kDataOutside, entry.name);
    }
  }

  tzk::platform::Rewrite rewrite;
  if (!rw::BeginInPlace(rewrite, *path, *seen)) return false;
  // Resources whose data follow one another in the same file are copied as one run. What waits
  // is copied before a failure is told, so that a failure of that copy is the one reported.
  rw::DataCopier copier(rewrite.target(), *path, rw::kWriteTargetError);
  auto failWith = [&](const char* message, const std::string& name) {
    if (copier.Flush() && message != nullptr) Print(message, name.c_str());
    rw::RollBackInPlace(rewrite);
    return false;
  };

  tzk::progress::Reporter reporter(progress);
  if (reporter.enabled()) {
    std::int64_t bytes = 0;
    for (const TzkEntry& entry : *entries) {
      const int found = itemNames.First(items, entry.name);
      bytes += found >= 0 ? items[static_cast<std::size_t>(found)].size : entry.size;
    }
    reporter.SetTotals(static_cast<int>(entries->size()), bytes);
  }

  const std::string tempName = rw::kTempName;  // lives as long as the copier may wait
  std::vector<TzkEntry> rewritten = *entries;
  std::int64_t position = 0;
  for (TzkEntry& entry : rewritten) {
    const int found = itemNames.First(items, entry.name);
    const bool fromBackup = found >= 0;
    const TzkEntry& data = fromBackup ? items[static_cast<std::size_t>(found)] : entry;
    if (!tzk::format::DataInside(data.offset, data.size, fromBackup ? backupSize : sourceSize)) {
      return failWith(tzk::messages::kDataOutside, entry.name);
    }
    if (!rw::FitsPackage(position, data.size)) return failWith(rw::kTooLarge, *path);
    const bool copied =
        fromBackup
            ? copier.Add(backup, backupName, rw::kReadBackupError, data.offset, data.size)
            : copier.Add(rewrite.source(), tempName, rw::kReadSourceError, data.offset, data.size);
    if (!copied) return failWith(nullptr, "");
    entry.size = data.size;
    entry.offset = static_cast<std::int32_t>(position);
    position += entry.size;
    reporter.Done(entry.size);
  }

  if (!copier.Flush()) return failWith(nullptr, "");
  TzkTrailer newTrailer = trailer;
  newTrailer.directoryOffset = static_cast<std::int32_t>(position);
  if (!tzk::format::WriteDirectory(rewrite.target(), tzk::face::ToEntries(rewritten),
                                   tzk::face::ToFormat(newTrailer))) {
    return failWith(rw::kWriteTargetError, *path);
  }
  backup.Close();
  // What the object will remember of the new package, learnt while it is still open.
  tzk::PackageFileSeen newFile;
  if (!rw::See(rewrite.target(), &newFile)) return failWith(rw::kWriteTargetError, *path);
  if (!rw::CommitInPlace(rewrite, *path)) return false;
  entries = std::move(rewritten);
  trailer = newTrailer;
  seen = newFile;
  return true;
}
