// The frame of a rewrite in place: the package moves aside as "tmp.tzk" in the working
// directory, the new package is written at its path, and either the copy is removed or the
// package is put back (platform/rewrite.h). In place, the new package is Subject::kTarget at the
// package's own path.
#pragma once

#include <string>

#include "package/file_identity.h"
#include "package/rewrite_failure.h"
#include "platform/rewrite.h"

namespace tzk::rewrite {

// The package is moved here, in the working directory, while it is written anew.
constexpr const char* kTempName = "tmp.tzk";

// The failure a frame's outcome stands for. kRefused is the check's own failure, and kOk none.
Failure OutcomeFailure(platform::Rewrite::BeginResult result, const std::string& path);
// kTempNotRemoved and kNoteNotRemoved are warnings (kNotRemoved): the new package is in place.
Failure OutcomeFailure(platform::Rewrite::CommitResult result, const std::string& path);

// Moves the package at `path` aside and opens both ends. The file moved aside must be the one
// `seen`, else it is put back at once (kChanged).
Status BeginInPlace(platform::Rewrite& rewrite, const std::string& path, const FileSeen& seen);
// Puts the package back after `cause`. What the caller returns: `cause`, or kMoveBackFailed
// when the package stays whole as "tmp.tzk", `cause` then going to `warn` first.
Failure RollBackInPlace(platform::Rewrite& rewrite, Failure cause, const FailureSink& warn);
// Makes the new package durable and removes the copy; what could not be removed goes to `warn`.
// A failure has been rolled back.
Status CommitInPlace(platform::Rewrite& rewrite, const std::string& path, const FailureSink& warn);

}  // namespace tzk::rewrite
