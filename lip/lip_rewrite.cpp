#include "lip/lip_rewrite.h"

#include <cstring>

#include "lip/messages.h"
#include "platform/output.h"
#include "platform/rewrite.h"

namespace tzk::lip {

namespace {

using platform::Print;
using platform::Rewrite;

// Moves the copy back; the frame tries twice and, when both fail, leaves it under the temporary
// name for good, so a message saying so stays true.
bool PutBack(Rewrite& rewrite) { return rewrite.RollBack(); }

// Puts the old file back and reports `failure`, or, when even that is not possible, where the
// old file now is.
bool Abandon(Rewrite& rewrite, const char* failure, const std::string& path) {
  Print(PutBack(rewrite) ? failure : kOriginalLeftAsTemp, path.c_str());
  return false;
}

// One line for each way Begin can fail; nothing was changed unless the line says otherwise.
const char* BeginFailure(Rewrite::BeginResult result) {
  switch (result) {
    case Rewrite::BeginResult::kOk:
      break;
    case Rewrite::BeginResult::kTempInTheWay:
      return kTempInTheWay;
    case Rewrite::BeginResult::kReadOnly:
      return kReadOnly;
    // A missing file cannot be moved aside, so there is no copy to open.
    case Rewrite::BeginResult::kCannotMoveAside:
      return kErrorOpeningTemp;
    case Rewrite::BeginResult::kCannotOpenSource:
    case Rewrite::BeginResult::kRefused:  // no check is asked for
      return kErrorOpeningTemp;
    case Rewrite::BeginResult::kCannotOpenTarget:
      return kErrorOpeningLip;
    case Rewrite::BeginResult::kRollBackFailed:
      break;  // see RewriteLip
  }
  return nullptr;
}

}  // namespace

bool FitsOneLine(const char* value) {
  return value != nullptr && std::strpbrk(value, "\r\n") == nullptr;
}

bool RewriteLip(const std::string& path, const CopyStep& copy) {
  Rewrite rewrite;
  const Rewrite::BeginResult begun = rewrite.Begin(path, kTempName);
  if (begun == Rewrite::BeginResult::kRollBackFailed) {
    // Opening failed, and so did the move back; which open failed is no longer known.
    return Abandon(rewrite, kErrorOpeningForRewrite, path);
  }
  if (const char* failure = BeginFailure(begun)) {
    Print(failure, path.c_str());
    return false;
  }
  switch (copy(rewrite.source(), rewrite.target())) {
    case CopyOutcome::kWritten:
      break;
    case CopyOutcome::kNoChange:
      if (PutBack(rewrite)) return true;
      Print(kOriginalLeftAsTemp, path.c_str());
      return false;
    case CopyOutcome::kReadFailed:
      return Abandon(rewrite, kErrorReadingTemp, path);
    case CopyOutcome::kWriteFailed:
      return Abandon(rewrite, kErrorWritingLip, path);
  }
  switch (rewrite.Commit()) {
    case Rewrite::CommitResult::kOk:
      return true;
    case Rewrite::CommitResult::kWriteFailed:
      return Abandon(rewrite, kErrorWritingLip, path);
    case Rewrite::CommitResult::kNoteNotRemoved:
      // Done and whole; only the note is left, which holds up later rewrites here until recover
      // clears it.
      Print(kNoteLeft, path.c_str());
      return true;
    case Rewrite::CommitResult::kTempNotRemoved:
      // Left behind, the copy would block every later lip rewrite in this directory; put it back
      // instead, so that the call either did everything or nothing.
      Print(rewrite.Undo() ? kCannotDeleteTemp : kOriginalLeftAsTemp, path.c_str());
      return false;
  }
  return false;
}

}  // namespace tzk::lip
