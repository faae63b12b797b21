#include "lip/recover.h"

#include <string>

#include "lip/messages.h"
#include "platform/fs.h"
#include "platform/output.h"
#include "platform/rewrite.h"

namespace tzk::lip {

namespace {

constexpr const char* kTempName = "liptmp.lip";

}  // namespace

Recovered RecoverLip(const char* lipPath) {
  using platform::Print;
  if (lipPath == nullptr) return Recovered::kNothing;
  const std::string path = lipPath;
  switch (platform::RecoverByNote(path, kTempName)) {
    case platform::NoteRecovery::kKeptNew:
      return Recovered::kKeptNew;
    case platform::NoteRecovery::kPutBack:
      return Recovered::kMovedBack;
    case platform::NoteRecovery::kStaleNote:
      return Recovered::kNoteCleared;
    case platform::NoteRecovery::kMoveFailed:
      Print(kCannotMoveBack, path.c_str());
      return Recovered::kNothing;
    case platform::NoteRecovery::kNoNote:
      break;
  }
  platform::PathInfo temp, at;
  if (!platform::LookAt(kTempName, &temp) || !platform::LookAt(path, &at)) {
    Print(kErrorOpeningFile, path.c_str());
    return Recovered::kNothing;
  }
  if (temp.kind != platform::PathKind::kRegular) {
    Print(kNothingToRecover, path.c_str());
    return Recovered::kNothing;
  }
  if (platform::SameFile(path, kTempName)) {
    Print(kRecoverSameFile, path.c_str());
    return Recovered::kNothing;
  }
  if (at.kind == platform::PathKind::kMissing) {
    if (platform::MoveNoReplace(kTempName, path)) return Recovered::kMovedBack;
  } else {
    platform::File file;
    std::int64_t size = -1;
    if (at.kind != platform::PathKind::kRegular || !file.Open(path, platform::File::Mode::kRead) ||
        !file.Size(&size) || size != 0) {
      Print(kBothStand, path.c_str());
      return Recovered::kNothing;
    }
    file.Close();
    if (platform::MoveReplace(kTempName, path)) return Recovered::kMovedBack;
  }
  Print(kCannotMoveBack, path.c_str());
  return Recovered::kNothing;
}

}  // namespace tzk::lip
