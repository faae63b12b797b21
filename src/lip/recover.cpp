// Putting a lip file back after a rewrite of it was interrupted.
#include <tzk/lip.h>

#include <cstdint>
#include <string>

#include "common/error_from.h"
#include "common/path_name.h"
#include "common/recovery.h"
#include "lip/core.h"
#include "platform/fs.h"
#include "platform/rewrite.h"

namespace tzk::lip {

namespace {

using platform::PathKind;

// A lip file has no structure that would tell a partial one from a whole one: without a note,
// "liptmp.lip" goes back only over nothing or an empty file, and when both stand the user
// decides.
platform::Standing StandingOf(const std::string& path) {
  platform::PathInfo at;
  if (!platform::LookAt(path, &at)) return platform::Standing::kUnknown;
  if (at.kind == PathKind::kMissing) return platform::Standing::kMissing;
  if (at.kind != PathKind::kRegular) return platform::Standing::kWhole;
  platform::File file;
  std::int64_t size = -1;
  if (!file.Open(path, platform::File::Mode::kReadHere) || !file.Size(&size)) {
    return platform::Standing::kUnknown;
  }
  return size == 0 ? platform::Standing::kReplaceable : platform::Standing::kWhole;
}

}  // namespace

namespace detail {

Result<Recovered> Recover(const std::string& path) {
  std::uint32_t owner = 0;
  const bool knowsOwner = platform::OwnerFor(path, &owner);
  const int cleared = knowsOwner ? platform::RemoveAbandonedStaged(path, owner) : 0;
  std::string old;
  if (knowsOwner && platform::PutBackAbandonedOld(path, owner, &old)) return Recovered::kOldPutBack;
  platform::RecoverRules rules;
  rules.standing = StandingOf;
  const Result<Recovered> recovered =
      recover::FromReport(platform::RecoverAside(path, kLipTemp, rules), path, Subject::kLipFile);
  if (!recovered && recovered.error().code == ErrorCode::kNothingToDo && cleared > 0) {
    return Recovered::kStagedRemoved;
  }
  if (!recovered && recovered.error().code == ErrorCode::kOpenError &&
      recovered.error().subject == Subject::kLipFile) {
    // What stands at the path could not be looked at: the line of a file that cannot be opened.
    return StepError(ErrorCode::kOpenError, Subject::kLipFile, path);
  }
  return recovered;
}

}  // namespace detail

Result<Recovered> Recover(const std::filesystem::path& file) {
  return OfPath(file, [](const std::string& path) { return detail::Recover(path); });
}

}  // namespace tzk::lip
