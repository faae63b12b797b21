#include "package/recover.h"

#include <cstdint>
#include <string>
#include <vector>

#include "package/messages.h"
#include "package/rewrite_support.h"
#include "package/verify.h"
#include "platform/fs.h"
#include "platform/output.h"
#include "platform/rewrite.h"

using tzk::platform::Print;

namespace tzk::recover {

namespace {

constexpr const char* kNoTemp = "TZK: Nothing to recover, there is no temporary file: %s\n";
constexpr const char* kTempNotWhole =
    "TZK: The temporary file is not a whole package, nothing was changed: %s\n";
constexpr const char* kBothWhole =
    "TZK: The package and tmp.tzk are both whole, nothing was changed: %s\n";
constexpr const char* kCannotOpen = "TZK: Error opening file: %s\n";
constexpr const char* kCannotMove = "TZK: Could not move the temporary file back to: %s\n";

// What stands at the package's path.
enum class Standing { kMissing, kNothingWhole, kWhole, kUnknown };

Standing PackageStanding(const std::string& path) {
  platform::FileId id;
  if (!platform::GetFileId(path, &id)) {
    return platform::LastError() == platform::Error::kNotFound ? Standing::kMissing
                                                               : Standing::kUnknown;
  }
  platform::File file;
  std::int64_t size = 0;
  if (!file.Open(path, platform::File::Mode::kRead) || !file.Size(&size)) return Standing::kUnknown;
  file.Close();
  // A rewrite cut short right after it opened the path leaves it empty: nothing to keep.
  if (size == 0) return Standing::kNothingWhole;
  const std::vector<verify::Problem> problems = verify::Check(path);
  for (const verify::Problem& problem : problems) {
    if (problem.kind == verify::Problem::Kind::kUnreadable) return Standing::kUnknown;
  }
  return verify::IsWhole(problems) ? Standing::kWhole : Standing::kNothingWhole;
}

// Without a note: what the two files are decides, and two whole ones are left to the user.
bool RecoverWithoutNote(const std::string& path, const std::string& temp) {
  platform::FileId id;
  if (!platform::GetFileId(temp, &id)) {
    Print(platform::LastError() == platform::Error::kNotFound ? kNoTemp : kCannotOpen,
          temp.c_str());
    return false;
  }
  if (rewrite::SameFile(path, temp)) {
    Print(messages::kBothReadAndWritten, path.c_str());
    return false;
  }
  const std::vector<verify::Problem> tempProblems = verify::Check(temp);
  bool tempUsable = verify::IsWhole(tempProblems);
  for (const verify::Problem& problem : tempProblems) {
    tempUsable = tempUsable && problem.kind != verify::Problem::Kind::kUnusable;
  }
  if (!tempUsable) {
    Print(kTempNotWhole, temp.c_str());
    return false;
  }
  switch (PackageStanding(path)) {
    case Standing::kMissing:
      if (platform::MoveNoReplace(temp, path)) return true;
      break;
    case Standing::kNothingWhole:
      if (platform::MoveReplace(temp, path)) return true;
      break;
    case Standing::kWhole:
      Print(kBothWhole, path.c_str());
      return false;
    case Standing::kUnknown:
      // What cannot be read might be the only whole copy.
      Print(kCannotOpen, path.c_str());
      return false;
  }
  Print(kCannotMove, path.c_str());
  return false;
}

}  // namespace

bool TempFileExists() {
  for (const std::string& name :
       {std::string(rewrite::kTempName), platform::NoteNameFor(rewrite::kTempName)}) {
    platform::PathInfo at;
    if (!platform::LookAt(name, &at) || at.kind != platform::PathKind::kMissing) return true;
  }
  return false;
}

bool RecoverPackage(const char* packagePath) { return Recover(packagePath) != Outcome::kNothing; }

Outcome Recover(const char* packagePath) {
  if (packagePath == nullptr) return Outcome::kNothing;
  const std::string path = packagePath;
  const std::string temp = rewrite::kTempName;
  switch (platform::RecoverByNote(path, temp)) {
    case platform::NoteRecovery::kKeptNew:
      return Outcome::kKeptNew;
    case platform::NoteRecovery::kPutBack:
      return Outcome::kMovedBack;
    case platform::NoteRecovery::kStaleNote:
      return Outcome::kNoteCleared;
    case platform::NoteRecovery::kMoveFailed:
      Print(kCannotMove, path.c_str());
      return Outcome::kNothing;
    case platform::NoteRecovery::kNoNote:
      break;  // decided by what the two files are, as below
  }
  return RecoverWithoutNote(path, temp) ? Outcome::kMovedBack : Outcome::kNothing;
}

}  // namespace tzk::recover
