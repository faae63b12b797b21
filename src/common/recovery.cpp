// What platform::RecoverAside found, as the package's Recover and the lip file's tell it.
#include "common/recovery.h"

#include "common/error_from.h"

namespace tzk::recover {

// The first three results are successes; the rest become Errors. Only kCannotLook and kMoveFailed
// go through ErrorFrom, which reads this thread's last platform error, so call this before another
// platform call can replace it.
Result<Recovered> FromReport(const platform::RecoverReport& report, const std::string& path,
                             Subject file) {
  using platform::Recovery;
  const auto subjectOf = [&report](Subject copy) {
    // The size test keeps the subtraction from wrapping: "tmp.tzk.note" gives kNote, while
    // "tmp.tzk", ending in "p.tzk", gives `copy`.
    return report.culprit.size() > 5 &&
                   report.culprit.compare(report.culprit.size() - 5, 5, ".note") == 0
               ? Subject::kNote
               : copy;
  };
  switch (report.result) {
    case Recovery::kKeptNew:
      return Recovered::kKeptNew;
    case Recovery::kPutBack:
      return Recovered::kMovedBack;
    case Recovery::kStaleNote:
      return Recovered::kNoteCleared;
    case Recovery::kNoCopy:
      return MakeError(ErrorCode::kNothingToDo, Subject::kTemporary, report.culprit);
    case Recovery::kSameFile:
      return MakeError(ErrorCode::kSameFile, file, path);
    case Recovery::kNotOwned:
      return MakeError(ErrorCode::kNotOwned, subjectOf(Subject::kTemporary), report.culprit);
    case Recovery::kNotPlain:
      return MakeError(ErrorCode::kNotRegular, subjectOf(Subject::kTemporary), report.culprit);
    case Recovery::kOtherFile:
      return MakeError(ErrorCode::kChanged, Subject::kTemporary, report.culprit);
    // The path held in the note travels as the Error's name, beside the culprit as its path.
    case Recovery::kOtherPath:
      return MakeError(ErrorCode::kNotThisFile, Subject::kNote, report.culprit, report.note.path);
    case Recovery::kNotWhole:
      return MakeError(ErrorCode::kNotWhole, Subject::kTemporary, report.culprit);
    case Recovery::kBothWhole:
      return MakeError(ErrorCode::kBothWhole, file, path);
    case Recovery::kUnknown:
      // What cannot be read might be the only whole copy.
      return MakeError(ErrorCode::kOpenError, file, path);
    // ErrorFrom may turn the code into kNotFound or kCancelled; `step` stays kOpenError.
    case Recovery::kCannotLook:
      return ErrorFrom(ErrorCode::kOpenError, subjectOf(Subject::kTemporary), report.culprit);
    // Leaves the switch so that the final return also serves a value no case lists.
    case Recovery::kMoveFailed:
      break;
  }
  return ErrorFrom(ErrorCode::kMoveBackFailed, Subject::kTemporary, report.culprit);
}

}  // namespace tzk::recover
