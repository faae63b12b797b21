// The frame of a rewrite in place (platform/rewrite.h), staged one of two ways (Staging): the new
// package written beside the package and moved over it when whole, or the package moved aside
// as "tmp.tzk" in the working directory while the new one is written at its path. Either way
// the new package is Subject::kTarget at the package's own path.
#pragma once

#include <string>

#include "common/file_identity.h"
#include "common/recovery.h"
#include "edit/engine.h"
#include "edit/plan.h"
#include "platform/rewrite.h"

namespace tzk::rewrite {

// The failure a frame's outcome stands for. kRefused is the check's own failure, and kOk none.
Error OutcomeError(platform::Rewrite::BeginResult result, const std::string& path, Staging staging);
// kTempNotRemoved and kNoteNotRemoved are warnings (kNotRemoved), and so is kNotFlushed
// (kWriteError): the new package is in place.
Error OutcomeError(platform::Rewrite::CommitResult result, const std::string& path);

// Opens the package at `path` and both ends of its rewrite. The file opened must be the one
// `seen`, else nothing is made or moved (kChanged).
Result<void> BeginInPlace(platform::Rewrite& rewrite, const std::string& path, const FileSeen& seen,
                          Staging staging);
// The package's bytes while it is rewritten: the package itself, or its copy "tmp.tzk".
Named SourceName(const std::string& path, Staging staging);
// Puts the package back after `cause`. What the caller returns: `cause`, or kMoveBackFailed
// when the package stays whole as "tmp.tzk", `cause` then going to `warn` first.
Error RollBackInPlace(platform::Rewrite& rewrite, Error cause, const WarningCallback& warn);
// Puts the new package in place, durable; what could not be removed or flushed goes to `warn`.
// A failure has been rolled back.
Result<void> CommitInPlace(platform::Rewrite& rewrite, const std::string& path,
                           const WarningCallback& warn);

}  // namespace tzk::rewrite
