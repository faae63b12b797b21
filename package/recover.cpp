/*
 * Puts a package back from the temporary file that an interrupted rewrite left in the working
 * directory. RecoverAt lets the rewrite's note decide first, and only without a note does
 * RecoverWithoutNote verify both files and choose between moving the copy and changing nothing.
 * The two Recover functions wrap RecoverAt: one takes a plain string, prints a line on failure and
 * returns an Outcome, the other takes a filesystem path and returns the error itself.
 */
#include "package/recover.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "package/error_from.h"
#include "package/in_place.h"
#include "package/lines.h"
#include "package/messages.h"
#include "package/path_name.h"
#include "package/verify.h"
#include "platform/fs.h"
#include "platform/output.h"
#include "platform/rewrite.h"

using tzk::platform::Print;

namespace tzk {

namespace recover {

namespace {

constexpr const char* kNoTemp = "TZK: Nothing to recover, there is no temporary file: %s\n";
constexpr const char* kTempNotWhole =
    "TZK: The temporary file is not a whole package, nothing was changed: %s\n";
constexpr const char* kBothWhole =
    "TZK: The package and tmp.tzk are both whole, nothing was changed: %s\n";
constexpr const char* kCannotMove = "TZK: Could not move the temporary file back to: %s\n";

// Verify that ran out of memory knows nothing of the file, which may be whole: recovering
// stops there as it would have, had the memory run out in it, and nothing is moved.
void StopIfOutOfMemory(const std::vector<Problem>& problems) {
  for (const Problem& problem : problems) {
    // RecoverAt catches this and turns it into a kNoMemory error, so the throw does not reach its
    // callers.
    if (problem.code == ErrorCode::kNoMemory) throw std::bad_alloc();
  }
}

// What stands at the package's path.
enum class Standing { kMissing, kNothingWhole, kWhole, kUnknown };

// Sorts the path by how much would be lost if it were overwritten. Only a lookup that fails with
// kNotFound counts as missing; any other failure gives kUnknown, which stops the recovery.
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
  const std::vector<Problem> problems = verify::Problems(path);
  StopIfOutOfMemory(problems);
  for (const Problem& problem : problems) {
    // These codes mean that the check could not be carried through, not that the package is
    // damaged. Taken as kNothingWhole, they would let the move replace a package that may be good.
    if (problem.code == ErrorCode::kOpenError || problem.code == ErrorCode::kNotFound ||
        problem.code == ErrorCode::kReadError || problem.code == ErrorCode::kCancelled) {
      return Standing::kUnknown;
    }
  }
  return verify::IsWhole(problems) ? Standing::kWhole : Standing::kNothingWhole;
}

// Whether `temp` is a whole package that may be used.
bool Usable(const std::string& temp) {
  const std::vector<Problem> problems = verify::Problems(temp);
  StopIfOutOfMemory(problems);
  // kUnusable is tested apart from wholeness, because the copy is about to become the package.
  // PackageStanding makes no such extra test, as it only asks whether there is something to keep.
  return verify::IsWhole(problems) &&
         std::none_of(problems.begin(), problems.end(),
                      [](const Problem& problem) { return problem.code == ErrorCode::kUnusable; });
}

// Without a note: what the two files are decides, and two whole ones are left to the user.
Result<Recovered> RecoverWithoutNote(const std::string& path, const std::string& temp) {
  platform::FileId id;
  if (!platform::GetFileId(temp, &id)) {
    if (platform::LastError() == platform::Error::kNotFound) {
      return MakeError(ErrorCode::kNothingToDo, Subject::kTemporary, temp);
    }
    return ErrorFrom(ErrorCode::kOpenError, Subject::kTemporary, temp);
  }
  // This comes before the checks of content: a single whole file reached by both names would
  // otherwise look like two whole packages and end as kBothWhole.
  if (platform::SameFile(path, temp))
    return MakeError(ErrorCode::kSameFile, Subject::kPackage, path);
  // The copy is judged before the package is looked at, so a damaged copy never replaces anything,
  // whatever stands at the path.
  if (!Usable(temp)) return MakeError(ErrorCode::kNotWhole, Subject::kTemporary, temp);
  switch (PackageStanding(path)) {
    case Standing::kMissing:
      // Nothing stood here a moment ago, but a file may have appeared since; the move then fails
      // instead of overwriting it.
      if (platform::MoveNoReplace(temp, path)) return Recovered::kMovedBack;
      break;
    case Standing::kNothingWhole:
      // Here a file does stand at the path, empty or not whole, so the move has to replace it.
      if (platform::MoveReplace(temp, path)) return Recovered::kMovedBack;
      break;
    case Standing::kWhole:
      return MakeError(ErrorCode::kBothWhole, Subject::kPackage, path);
    case Standing::kUnknown:
      // What cannot be read might be the only whole copy.
      return MakeError(ErrorCode::kOpenError, Subject::kPackage, path);
  }
  // Reached only when one of the two moves above has failed.
  return ErrorFrom(ErrorCode::kMoveBackFailed, Subject::kTemporary, temp);
}

// Says the line of today for what kept `packagePath` from being recovered.
void Tell(const Error& error, const std::string& packagePath) {
  switch (error.code) {
    case ErrorCode::kNothingToDo:
      Print(kNoTemp, error.path.c_str());
      return;
    case ErrorCode::kNotWhole:
      Print(kTempNotWhole, error.path.c_str());
      return;
    case ErrorCode::kSameFile:
      Print(messages::kBothReadAndWritten, error.path.c_str());
      return;
    case ErrorCode::kBothWhole:
      Print(kBothWhole, error.path.c_str());
      return;
    case ErrorCode::kMoveBackFailed:
      // The error carries the path of the temporary file, but this line names the place it should
      // have gone to, hence the other argument.
      Print(kCannotMove, packagePath.c_str());
      return;
    case ErrorCode::kNoMemory:
      Print(messages::kNoMemory, packagePath.c_str());
      return;
    default:  // kOpenError, or kNotFound
      Print(messages::kCannotOpen, error.path.c_str());
      return;
  }
}

}  // namespace

bool TempFileExists() {
  for (const std::string& name :
       {std::string(rewrite::kTempName), platform::NoteNameFor(rewrite::kTempName)}) {
    platform::PathInfo at;
    // The answer is true if either the temporary file or its note is there. A name that cannot be
    // looked at counts as present, so false means that both were seen to be missing.
    if (!platform::LookAt(name, &at) || at.kind != platform::PathKind::kMissing) return true;
  }
  return false;
}

Result<Recovered> RecoverAt(const std::string& packagePath) try {
  const std::string temp = rewrite::kTempName;
  // Each answer but kNoNote is final, including a failed move: the files are not then judged a
  // second time by their content.
  switch (platform::RecoverByNote(packagePath, temp)) {
    case platform::NoteRecovery::kKeptNew:
      return Recovered::kKeptNew;
    case platform::NoteRecovery::kPutBack:
      return Recovered::kMovedBack;
    case platform::NoteRecovery::kStaleNote:
      return Recovered::kNoteCleared;
    case platform::NoteRecovery::kMoveFailed:
      return ErrorFrom(ErrorCode::kMoveBackFailed, Subject::kTemporary, temp);
    case platform::NoteRecovery::kNoNote:
      break;  // decided by what the two files are, as below
  }
  return RecoverWithoutNote(packagePath, temp);
} catch (const std::bad_alloc&) {
  // The handler of a function try block can still use the parameters, but `temp` is already
  // destroyed.
  return NoMemory(Subject::kPackage, packagePath);
}

// True for every outcome except kNothing, so also when the new package was kept or only the note
// was cleared.
bool RecoverPackage(const char* packagePath) { return Recover(packagePath) != Outcome::kNothing; }

Outcome Recover(const char* packagePath) {
  // Checked first because RecoverAt takes a std::string, which must not be built from a null
  // pointer.
  if (packagePath == nullptr) return Outcome::kNothing;
  const Result<Recovered> recovered = RecoverAt(packagePath);
  if (!recovered) {
    Tell(recovered.error(), packagePath);
    return Outcome::kNothing;
  }
  switch (recovered.value()) {
    case Recovered::kMovedBack:
      return Outcome::kMovedBack;
    case Recovered::kKeptNew:
      return Outcome::kKeptNew;
    case Recovered::kNoteCleared:
      return Outcome::kNoteCleared;
  }
  return Outcome::kNothing;
}

}  // namespace recover

Result<Recovered> Recover(const std::filesystem::path& package) try {
  Result<std::string> name = NameFor(package, Subject::kPackage);
  if (!name) return name.error();
  return recover::RecoverAt(name.value());
} catch (const std::bad_alloc&) {
  // RecoverAt handles its own lack of memory, so this covers the conversion of the name and the
  // copies made here. The path is left empty, as `name` no longer exists at this point.
  return NoMemory(Subject::kPackage, {});
}

}  // namespace tzk

// Gives code outside this file a way to Tell, which is local to it, so that the same error is
// worded alike wherever it is printed.
void tzk::lines::SayRecover(const tzk::Error& error, const std::string& packagePath) {
  tzk::recover::Tell(error, packagePath);
}
