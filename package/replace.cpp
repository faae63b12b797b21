// Replacing resources: ReplaceResource records which entries take which file, and
// ApplyReplacements writes the package anew, in place or to a target, optionally with a backup
// package of the contents being replaced.
//
// The new directory is built aside and becomes the object's only when the new package is
// durable, so a failure leaves the package, the object and any earlier target or backup file as
// they were.
#include <optional>
#include <string>
#include <vector>

#include "package/face_entries.h"
#include "package/format.h"
#include "package/messages.h"
#include "package/ostrane_tzk.h"
#include "package/progress.h"
#include "package/rewrite_support.h"
#include "platform/output.h"
#include "platform/rewrite.h"
#include "platform/staged_file.h"

using tzk::platform::Print;
namespace rw = tzk::rewrite;

namespace {

constexpr const char* kUnknownName =
    "OstraneTzk: Warning: The file that needs to be replaced does not exist: %s\n";
constexpr const char* kReplacementMissing = "TZK: Warning: Could not find resource file: %s\n";
constexpr const char* kReplacementReadError = "TZK: Error reading resource file: %s\n";
constexpr const char* kReplacementIsWritten = tzk::messages::kBothReadAndWritten;

}  // namespace

void OstraneTzk::ReplaceResource(const char* existingName, const char* replacementFile) {
  if (!IsOpen()) return;
  if (existingName == nullptr) {
    Print(kUnknownName, "");
    return;
  }
  if (replacementFile == nullptr) {
    Print(kReplacementMissing, "");
    return;
  }
  // The path is recorded first, so that no entry ever names a replacement that is not there.
  replacementPaths.emplace_back(replacementFile);
  const int named = names.ForEach(*entries, existingName, [this](int i) {
    TzkEntry& entry = (*entries)[static_cast<std::size_t>(i)];
    entry.flags |= kReplacementPending;
    entry.replacementIndex = replacementCount;
  });
  if (named == 0) {
    replacementPaths.pop_back();
    Print(kUnknownName, existingName);
    return;
  }
  ++replacementCount;
}

bool OstraneTzk::ApplyReplacements(const char* targetPath, const char* backupPath) {
  if (!IsOpen()) return false;
  if (replacementCount == 0) return true;
  if (!path) {
    // A Built object has no package file to read from; say which resource could not be done.
    for (const TzkEntry& entry : *entries) {
      if ((entry.flags & kReplacementPending) != 0) {
        Print(rw::kNoPackageFile, entry.name.c_str());
        break;
      }
    }
    return false;
  }
  const bool inPlace = targetPath == nullptr;
  const std::string target = inPlace ? *path : std::string(targetPath);

  // Refused before anything is touched: output that would overwrite what is read.
  std::vector<std::string> read = {*path};
  std::vector<std::string> written;
  if (inPlace) read.push_back(rw::kTempName);
  if (!inPlace) written.push_back(target);
  if (backupPath != nullptr) written.push_back(backupPath);
  if (inPlace && rw::SameFile(*path, rw::kTempName)) {
    Print(kReplacementIsWritten, path->c_str());
    return false;
  }
  if (rw::RefuseOverlap(read, written)) return false;
  // Nor may a replacement file be among what this call writes.
  std::vector<std::string> outputs = written;
  if (inPlace) outputs.push_back(*path);
  for (const TzkEntry& entry : *entries) {
    if ((entry.flags & kReplacementPending) == 0) continue;
    const std::string& file = replacementPaths[static_cast<std::size_t>(entry.replacementIndex)];
    for (const std::string& output : outputs) {
      if (rw::SameFile(file, output)) {
        Print(kReplacementIsWritten, file.c_str());
        return false;
      }
    }
  }

  // Open the ends: in place through "tmp.tzk", otherwise the package and a staged target.
  tzk::platform::Rewrite rewrite;
  tzk::platform::File packageFile;
  tzk::platform::StagedFile stagedTarget;
  tzk::platform::File* source = nullptr;
  tzk::platform::File* out = nullptr;
  std::string sourceName;
  if (inPlace) {
    if (!rw::BeginInPlace(rewrite, *path, *seen)) return false;
    source = &rewrite.source();
    out = &rewrite.target();
    sourceName = rw::kTempName;
  } else {
    if (!packageFile.Open(*path, tzk::platform::File::Mode::kRead)) {
      Print(rw::kOpenSourceError, path->c_str());
      return false;
    }
    if (!rw::StillSeen(packageFile, *seen, *path)) return false;
    // A new target holds the package's bytes: it is no more open to others than the package.
    tzk::platform::Permissions package;
    if (!packageFile.GetPermissions(&package)) {
      Print(rw::kReadSourceError, path->c_str());
      return false;
    }
    if (!stagedTarget.Create(target, &package)) {
      Print(rw::kOpenTargetError, target.c_str());
      return false;
    }
    source = &packageFile;
    out = &stagedTarget.file();
    sourceName = *path;
  }
  auto fail = [&]() {
    if (inPlace) rw::RollBackInPlace(rewrite);
    return false;
  };
  // Resources that are not replaced are copied in runs; what waits of them is copied before any
  // other data goes to the target, and before a failure is told, so that a failure of that copy
  // is the one reported, as when each resource was copied on its own.
  rw::DataCopier copier(*out, target, rw::kWriteTargetError);
  auto failWith = [&](const char* message, const std::string& name) {
    if (copier.Flush()) Print(message, name.c_str());
    return fail();
  };

  tzk::platform::StagedFile backup;
  const bool withBackup = backupPath != nullptr;
  if (withBackup) {
    // So does a new backup, which holds some of them.
    tzk::platform::Permissions package;
    if (!source->GetPermissions(&package)) return failWith(rw::kReadSourceError, sourceName);
    if (!backup.Create(backupPath, &package)) return failWith(rw::kOpenBackupError, backupPath);
  }

  // The package was found to be the file Open read, at the size it had then.
  const std::int64_t sourceSize = seen->size;

  tzk::progress::Reporter reporter(progress);
  if (reporter.enabled()) {
    std::int64_t bytes = 0;
    for (const TzkEntry& entry : *entries) {
      bytes += (entry.flags & kReplacementPending) == 0
                   ? entry.size
                   : tzk::progress::FileSize(
                         replacementPaths[static_cast<std::size_t>(entry.replacementIndex)]);
    }
    reporter.SetTotals(static_cast<int>(entries->size()), bytes);
  }

  std::vector<TzkEntry> rewritten = *entries;
  std::vector<TzkEntry> backupItems;
  std::int64_t position = 0;
  std::int64_t backupPosition = 0;
  for (TzkEntry& entry : rewritten) {
    std::int64_t newSize = entry.size;
    if ((entry.flags & kReplacementPending) != 0) {
      if (!copier.Flush()) return fail();
      const std::string& file = replacementPaths[static_cast<std::size_t>(entry.replacementIndex)];
      tzk::platform::File replacement;
      if (!replacement.Open(file, tzk::platform::File::Mode::kRead)) {
        return failWith(kReplacementMissing, file);
      }
      if (!replacement.Size(&newSize)) return failWith(kReplacementReadError, file);
      if (!rw::FitsPackage(position, newSize)) return failWith(rw::kTooLarge, target);
      if (withBackup) {
        if (!tzk::format::DataInside(entry.offset, entry.size, sourceSize)) {
          return failWith(tzk::messages::kDataOutside, entry.name);
        }
        TzkEntry item;
        item.name = entry.name;
        item.offset = static_cast<std::int32_t>(backupPosition);
        item.size = entry.size;
        if (!rw::CopyData(*source, sourceName, rw::kReadSourceError, entry.offset, entry.size,
                          backup.file(), backupPath, rw::kWriteBackupError)) {
          return fail();
        }
        backupPosition += entry.size;
        backupItems.push_back(std::move(item));
      }
      if (!rw::CopyData(replacement, file, kReplacementReadError, 0, newSize, *out, target,
                        rw::kWriteTargetError)) {
        return fail();
      }
    } else {
      if (!tzk::format::DataInside(entry.offset, entry.size, sourceSize)) {
        return failWith(tzk::messages::kDataOutside, entry.name);
      }
      if (!rw::FitsPackage(position, entry.size)) return failWith(rw::kTooLarge, target);
      if (!copier.Add(*source, sourceName, rw::kReadSourceError, entry.offset, entry.size)) {
        return fail();
      }
    }
    entry.offset = static_cast<std::int32_t>(position);
    entry.size = static_cast<std::int32_t>(newSize);
    position += newSize;
    reporter.Done(newSize);
  }

  if (!copier.Flush()) return fail();
  TzkTrailer newTrailer = trailer;
  newTrailer.directoryOffset = static_cast<std::int32_t>(position);
  if (!tzk::format::WriteDirectory(*out, tzk::face::ToEntries(rewritten),
                                   tzk::face::ToFormat(newTrailer))) {
    return failWith(rw::kWriteTargetError, target);
  }
  if (withBackup) {
    TzkTrailer backupTrailer;
    backupTrailer.resourceCount = static_cast<std::int32_t>(backupItems.size());
    backupTrailer.directoryOffset = static_cast<std::int32_t>(backupPosition);
    if (!tzk::format::WriteDirectory(backup.file(), tzk::face::ToEntries(backupItems),
                                     tzk::face::ToFormat(backupTrailer)) ||
        !backup.Flush(/*sync=*/true)) {
      return failWith(rw::kWriteBackupError, backupPath);
    }
  }
  // Both new files are durable before either takes its place. In place, the old package stays
  // as "tmp.tzk" until the backup holding its replaced contents is at its path, so a failure up
  // to then still puts everything back as it was.
  if (inPlace) {
    // What the object will remember of the new package, learnt while it is still open.
    tzk::PackageFileSeen newFile;
    if (!rw::See(rewrite.target(), &newFile) || !rewrite.Flush()) {
      return failWith(rw::kWriteTargetError, target);
    }
    if (withBackup && !backup.Commit(/*sync=*/true)) {
      return failWith(rw::kWriteBackupError, backupPath);
    }
    if (!rw::CommitInPlace(rewrite, *path)) return false;
    entries = std::move(rewritten);
    trailer = newTrailer;
    seen = newFile;
    return true;
  }
  // Two files take their places one after the other. The target goes first: should the backup
  // then fail to take its place, an earlier target file is replaced, but never an earlier backup,
  // which may hold the only copy of contents replaced before. The package itself is untouched.
  if (!stagedTarget.Commit(/*sync=*/true)) return failWith(rw::kWriteTargetError, target);
  if (withBackup && !backup.Commit(/*sync=*/true)) {
    return failWith(rw::kWriteBackupError, backupPath);
  }
  // The object goes on describing the package at its path, which has not changed.
  return true;
}
