// Putting a lip file back after a rewrite of it was interrupted.
#include "lip/recover.h"

#include <cstdint>
#include <string>

#include "lip/core.h"
#include "lip/messages.h"
#include "package/error_from.h"
#include "package/path_name.h"
#include "platform/fs.h"
#include "platform/rewrite.h"

namespace tzk::lip {

namespace {

using platform::PathKind;

Error MoveBackFailed() {
  return StepError(ErrorCode::kMoveBackFailed, Subject::kTemporary, kTempName);
}

// Whether the regular file at `path` is empty; closed again before anything moves over it.
bool IsEmptyFile(const std::string& path) {
  platform::File file;
  std::int64_t size = -1;
  return file.Open(path, platform::File::Mode::kRead) && file.Size(&size) && size == 0;
}

// A lip file has no structure that would tell a partial one from a whole one: "liptmp.lip" goes
// back only over nothing or an empty file, and when both stand the user decides.
Result<Recovered> RecoverWithoutNote(const std::string& path) {
  platform::PathInfo temp, at;
  if (!platform::LookAt(kTempName, &temp) || !platform::LookAt(path, &at)) {
    return StepError(ErrorCode::kOpenError, Subject::kLipFile, path);
  }
  if (temp.kind != PathKind::kRegular) {
    return MakeError(ErrorCode::kNothingToDo, Subject::kTemporary, kTempName);
  }
  if (platform::SameFile(path, kTempName)) {
    return MakeError(ErrorCode::kSameFile, Subject::kLipFile, path);
  }
  if (at.kind == PathKind::kMissing) {
    if (platform::MoveNoReplace(kTempName, path)) return Recovered::kMovedBack;
    return MoveBackFailed();
  }
  if (at.kind != PathKind::kRegular || !IsEmptyFile(path)) {
    return MakeError(ErrorCode::kBothWhole, Subject::kLipFile, path);
  }
  if (platform::MoveReplace(kTempName, path)) return Recovered::kMovedBack;
  return MoveBackFailed();
}

}  // namespace

namespace detail {

Result<Recovered> Recover(const std::string& path) {
  switch (platform::RecoverByNote(path, kTempName)) {
    case platform::NoteRecovery::kKeptNew:
      return Recovered::kKeptNew;
    case platform::NoteRecovery::kPutBack:
      return Recovered::kMovedBack;
    case platform::NoteRecovery::kStaleNote:
      return Recovered::kNoteCleared;
    case platform::NoteRecovery::kMoveFailed:
      return MoveBackFailed();
    case platform::NoteRecovery::kNoNote:
      break;
  }
  return RecoverWithoutNote(path);
}

}  // namespace detail

Result<Recovered> Recover(const std::filesystem::path& file) {
  Result<std::string> name = NameFor(file, Subject::kLipFile);
  if (!name) return name.error();
  return detail::Recover(name.value());
}

RecoverOutcome RecoverLip(const char* lipPath) {
  if (lipPath == nullptr) return RecoverOutcome::kNothing;
  const std::string path = lipPath;
  const Result<Recovered> recovered = detail::Recover(path);
  if (!recovered) {
    PrintFailure(Operation::kRecover, recovered.error(), path);
    return RecoverOutcome::kNothing;
  }
  switch (recovered.value()) {
    case Recovered::kMovedBack:
      return RecoverOutcome::kMovedBack;
    case Recovered::kKeptNew:
      return RecoverOutcome::kKeptNew;
    case Recovered::kNoteCleared:
      return RecoverOutcome::kNoteCleared;
  }
  return RecoverOutcome::kNothing;
}

}  // namespace tzk::lip
