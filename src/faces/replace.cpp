// Replacing resources, the package object's face: ReplaceResource records which entries take
// which file, and ApplyReplacements has the core write the package anew (edit/edit_file.cpp)
// and prints the line of today for what failed.
//
// The new directory becomes the object's only when the new package is durable, so a failure
// leaves the package, the object and any earlier target or backup file as they were.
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

void OstraneTzk::ReplaceResource(const char* existingName, const char* replacementFile) try {
  if (!IsOpen()) return;
  if (existingName == nullptr) {
    tzk::lines::SayUnknownName("");
    return;
  }
  if (replacementFile == nullptr) {
    tzk::lines::SayReplacementMissing("");
    return;
  }
  // The path is recorded first, so that no entry ever names a replacement that is not there.
  replacementPaths.emplace_back(replacementFile);
  const int named = known->names.ForEach(*entries, existingName, [this](int i) {
    TzkEntry& entry = (*entries)[static_cast<std::size_t>(i)];
    entry.flags |= kReplacementPending;
    entry.replacementIndex = replacementCount;
  });
  if (named == 0) {
    replacementPaths.pop_back();
    tzk::lines::SayUnknownName(existingName);
    return;
  }
  ++replacementCount;
} catch (const std::bad_alloc&) {
  // Only the path can fail to be had, before any entry names it: nothing is recorded.
  tzk::lines::SayNoMemoryForRewrite(path ? path->c_str() : "");
}

bool OstraneTzk::ApplyReplacements(const char* targetPath, const char* backupPath) try {
  if (!IsOpen()) return false;
  if (replacementCount == 0) return true;
  rw::ReplaceRequest request;
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const TzkEntry& entry = (*entries)[i];
    if ((entry.flags & kReplacementPending) == 0) continue;
    request.taking.push_back(
        {i, &replacementPaths[static_cast<std::size_t>(entry.replacementIndex)]});
  }
  if (!path) {
    // A Built object has no package file to read from; say which resource could not be done.
    if (!request.taking.empty()) {
      tzk::lines::SayRewrite(tzk::MakeError(tzk::ErrorCode::kNoFile, tzk::Subject::kPackage, {},
                                            (*entries)[request.taking.front().entry].name));
    }
    return false;
  }
  if (targetPath != nullptr) request.target = targetPath;
  if (backupPath != nullptr) request.backup = backupPath;
  // The object keeps its own way of rewriting in place, through "tmp.tzk".
  request.staging = rw::Staging::kAside;
  const std::vector<tzk::Entry> current = tzk::face::ToEntries(*entries);
  rw::Rewritten done;
  const tzk::Result<void> status =
      rw::ReplaceFile(rw::face::SourceOf(*path, *known->seen, current, trailer), request,
                      rw::face::HooksOf(progress), &done);
  if (!status) {
    tzk::lines::SayRewrite(status.error());
    return false;
  }
  // To a target, the object goes on describing the package at its path, which has not changed.
  if (targetPath == nullptr) rw::face::Take(done, &*entries, &trailer, &*known->seen);
  return true;
} catch (const std::bad_alloc&) {
  // Before the rewrite, or inside it, which rolled back: the files and the object are as they
  // were.
  tzk::lines::SayNoMemoryForRewrite(path ? path->c_str() : "");
  return false;
}
