#include "lip/lip_rewrite.h"

#include <variant>

#include "common/error_from.h"
#include "lip/core.h"
#include "platform/rewrite.h"

namespace tzk::lip {

namespace {

using platform::Rewrite;

// Where the frame stopped: at its beginning, in the copy step, or in committing.
using FrameOutcome = std::variant<Rewrite::BeginResult, CopyOutcome, Rewrite::CommitResult>;

// The old file could not be put back: aside, it is whole as "liptmp.lip"; beside, under the name
// it was moved aside under for the new one.
Error MoveBackFailed(const Rewrite& rewrite, Staging staging) {
  if (staging == Staging::kBeside) {
    return StepError(ErrorCode::kMoveBackFailed, Subject::kLipFile, rewrite.keptPath());
  }
  return StepError(ErrorCode::kMoveBackFailed, Subject::kTemporary, kLipTemp);
}

// The one place where the frame's outcomes become Errors; called right after the failing call,
// so that the system's reason is that call's.
Error FrameError(const FrameOutcome& outcome, const std::string& path, Staging staging) {
  const bool beside = staging == Staging::kBeside;
  if (const auto* begin = std::get_if<Rewrite::BeginResult>(&outcome)) {
    if (beside && (*begin == Rewrite::BeginResult::kCannotMoveAside ||
                   *begin == Rewrite::BeginResult::kCannotOpenSource)) {
      return OpenError(Subject::kLipFile, path);
    }
    switch (*begin) {
      case Rewrite::BeginResult::kTempInTheWay:
        return MakeError(ErrorCode::kInTheWay, Subject::kTemporary, kLipTemp);
      case Rewrite::BeginResult::kReadOnly:
        return MakeError(ErrorCode::kReadOnly, Subject::kLipFile, path);
      case Rewrite::BeginResult::kCannotOpenTarget:
        return StepError(ErrorCode::kOpenError, Subject::kLipFile, path);
      case Rewrite::BeginResult::kRollBackFailed:
        return StepError(ErrorCode::kMoveBackFailed, Subject::kTemporary, kLipTemp);
      case Rewrite::BeginResult::kOk:
      case Rewrite::BeginResult::kCannotMoveAside:
      case Rewrite::BeginResult::kCannotOpenSource:
      case Rewrite::BeginResult::kRefused:  // no check is asked for
        break;
    }
    // A missing file cannot be moved aside; anything else kept the copy from being made.
    if (platform::LastError() == platform::Error::kNotFound)
      return OpenError(Subject::kLipFile, path);
    return StepError(ErrorCode::kOpenError, Subject::kTemporary, kLipTemp);
  }
  if (const auto* copy = std::get_if<CopyOutcome>(&outcome)) {
    if (*copy == CopyOutcome::kNoMemory) {
      return MakeError(ErrorCode::kNoMemory, Subject::kLipFile, path);
    }
    if (*copy != CopyOutcome::kReadFailed) {
      return StepError(ErrorCode::kWriteError, Subject::kLipFile, path);
    }
    return beside ? StepError(ErrorCode::kReadError, Subject::kLipFile, path)
                  : StepError(ErrorCode::kReadError, Subject::kTemporary, kLipTemp);
  }
  switch (std::get<Rewrite::CommitResult>(outcome)) {
    case Rewrite::CommitResult::kChanged:
      return MakeError(ErrorCode::kChanged, Subject::kLipFile, path);
    case Rewrite::CommitResult::kTempNotRemoved:
      return StepError(ErrorCode::kNotRemoved, Subject::kTemporary, kLipTemp);
    case Rewrite::CommitResult::kNoteNotRemoved:
      return StepError(ErrorCode::kNotRemoved, Subject::kNote, platform::NoteNameFor(kLipTemp));
    case Rewrite::CommitResult::kOk:
    case Rewrite::CommitResult::kWriteFailed:
    case Rewrite::CommitResult::kNotFlushed:
    case Rewrite::CommitResult::kOldNotRemoved:  // named by RewriteLip, which has the frame
      break;
  }
  return StepError(ErrorCode::kWriteError, Subject::kLipFile, path);
}

// Puts the old file back after `error`; the frame tries twice and, when both fail, leaves it
// under the temporary name (or beside, the name it was moved aside under) for good, so an Error
// saying so stays true.
Error Abandon(Rewrite& rewrite, Error error, Staging staging) {
  return rewrite.RollBack() ? std::move(error) : MoveBackFailed(rewrite, staging);
}

}  // namespace

Result<bool> RewriteLip(const std::string& path, const CopyStep& copy,
                        const WarningCallback& warning, Staging staging) {
  Rewrite rewrite;
  const Rewrite::BeginResult begun =
      staging == Staging::kBeside ? rewrite.BeginBeside(path) : rewrite.Begin(path, kLipTemp);
  // After kRollBackFailed the frame has tried the move back already.
  if (begun != Rewrite::BeginResult::kOk) return FrameError(begun, path, staging);
  const CopyOutcome copied = copy(rewrite.source(), rewrite.target());
  if (copied == CopyOutcome::kNoChange) {
    if (rewrite.RollBack()) return false;
    return MoveBackFailed(rewrite, staging);
  }
  if (copied != CopyOutcome::kWritten) {
    return Abandon(rewrite, FrameError(copied, path, staging), staging);
  }
  const Rewrite::CommitResult committed = rewrite.Commit();
  switch (committed) {
    case Rewrite::CommitResult::kOk:
      return true;
    case Rewrite::CommitResult::kWriteFailed:
    case Rewrite::CommitResult::kChanged:
      return Abandon(rewrite, FrameError(committed, path, staging), staging);
    case Rewrite::CommitResult::kNoteNotRemoved:
    case Rewrite::CommitResult::kTempNotRemoved:
    case Rewrite::CommitResult::kNotFlushed:
      // Done and whole, and no note would have Recover put the old file back: what is left
      // only holds up later rewrites here until it is cleared.
      if (warning) warning(FrameError(committed, path, staging));
      return true;
    case Rewrite::CommitResult::kOldNotRemoved:
      // Done and whole; the old file is left beside it, in nobody's way.
      if (warning) {
        warning(StepError(ErrorCode::kNotRemoved, Subject::kLipFile, rewrite.keptPath()));
      }
      return true;
  }
  return Abandon(rewrite, FrameError(committed, path, staging), staging);
}

Error StepError(ErrorCode code, Subject subject, const std::string& path) {
  Error error = ErrorFrom(code, subject, path);
  if (error.code != ErrorCode::kCancelled) error.code = code;
  return error;
}

Error OpenError(Subject subject, const std::string& path) {
  const bool missing = platform::LastError() == platform::Error::kNotFound;
  Error error = StepError(ErrorCode::kOpenError, subject, path);
  if (missing) error.code = ErrorCode::kNotFound;
  return error;
}

bool FitsOneLine(std::string_view value) {
  return value.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace tzk::lip
