#include "check/recover.h"

#include <tzk/package/recover.h>
#include <tzk/platform/output.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "check/verify.h"
#include "common/recovery.h"
#include "package/error_from.h"
#include "package/in_place.h"
#include "package/lines.h"
#include "package/messages.h"
#include "package/path_name.h"
#include "platform/fs.h"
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
constexpr const char* kNotOwned =
    "TZK: Another user owns, or may write, this file a rewrite left, nothing was changed: %s\n";
constexpr const char* kNotPlain =
    "TZK: This file a rewrite left is a link or has more than one name, nothing was changed: "
    "%s\n";
constexpr const char* kOtherFile =
    "TZK: The note describes another file than tmp.tzk, nothing was changed: %s\n";
constexpr const char* kOtherPackage =
    "TZK: The note says tmp.tzk holds another package, nothing was changed: %s\n";

// Verify that ran out of memory knows nothing of the file, which may be whole: recovering
// stops there as it would have, had the memory run out in it, and nothing is moved.
void StopIfOutOfMemory(const std::vector<Problem>& problems) {
  for (const Problem& problem : problems) {
    if (problem.code == ErrorCode::kNoMemory) throw std::bad_alloc();
  }
}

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
  const std::vector<Problem> problems = verify::Problems(path);
  StopIfOutOfMemory(problems);
  for (const Problem& problem : problems) {
    if (problem.code == ErrorCode::kOpenError || problem.code == ErrorCode::kNotFound ||
        problem.code == ErrorCode::kReadError || problem.code == ErrorCode::kCancelled) {
      return Standing::kUnknown;
    }
  }
  return verify::IsWhole(problems) ? Standing::kWhole : Standing::kNothingWhole;
}

// Whether the package open in `copy` is whole and may be used, read through that handle.
bool Usable(platform::File& copy, const std::string& temp) {
  const std::vector<Problem> problems = verify::Problems(copy, temp);
  StopIfOutOfMemory(problems);
  return copy.IsOpen() && verify::IsWhole(problems) &&
         std::none_of(problems.begin(), problems.end(),
                      [](const Problem& problem) { return problem.code == ErrorCode::kUnusable; });
}

platform::Standing StandingOf(const std::string& path) {
  switch (PackageStanding(path)) {
    case Standing::kMissing:
      return platform::Standing::kMissing;
    case Standing::kNothingWhole:
      return platform::Standing::kReplaceable;
    case Standing::kWhole:
      return platform::Standing::kWhole;
    case Standing::kUnknown:
      break;
  }
  return platform::Standing::kUnknown;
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
      Print(kCannotMove, packagePath.c_str());
      return;
    case ErrorCode::kNotOwned:
      Print(kNotOwned, error.path.c_str());
      return;
    case ErrorCode::kNotRegular:
      Print(kNotPlain, error.path.c_str());
      return;
    case ErrorCode::kChanged:
      Print(kOtherFile, error.path.c_str());
      return;
    case ErrorCode::kNotThisFile:
      Print(kOtherPackage, platform::Escaped(error.name).c_str());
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
    if (!platform::LookAt(name, &at) || at.kind != platform::PathKind::kMissing) return true;
  }
  return false;
}

Result<Recovered> RecoverAt(const std::string& packagePath) try {
  const std::string temp = rewrite::kTempName;
  std::uint32_t owner = 0;
  const bool knowsOwner = platform::OwnerFor(packagePath, &owner);
  const int cleared = knowsOwner ? platform::RemoveAbandonedStaged(packagePath, owner) : 0;
  std::string old;
  if (knowsOwner && platform::PutBackAbandonedOld(packagePath, owner, &old)) {
    return Recovered::kOldPutBack;
  }
  platform::RecoverRules rules;
  rules.copyIsWhole = [&temp](platform::File& copy) { return Usable(copy, temp); };
  rules.standing = StandingOf;
  const platform::RecoverReport report = platform::RecoverAside(packagePath, temp, rules);
  const Result<Recovered> recovered = recover::FromReport(report, packagePath, Subject::kPackage);
  if (!recovered && recovered.error().code == ErrorCode::kNothingToDo && cleared > 0) {
    return Recovered::kStagedRemoved;
  }
  return recovered;
} catch (const std::bad_alloc&) {
  return NoMemory(Subject::kPackage, packagePath);
}

bool RecoverPackage(const char* packagePath) { return Recover(packagePath) != Outcome::kNothing; }

Outcome Recover(const char* packagePath) {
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
    case Recovered::kStagedRemoved:
      return Outcome::kStagedRemoved;
    case Recovered::kOldPutBack:
      return Outcome::kMovedBack;
  }
  return Outcome::kNothing;
}

Result<Recovered> FromReport(const platform::RecoverReport& report, const std::string& path,
                             Subject file) {
  using platform::Recovery;
  const auto subjectOf = [&report](Subject copy) {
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
    case Recovery::kOtherPath:
      return MakeError(ErrorCode::kNotThisFile, Subject::kNote, report.culprit, report.note.path);
    case Recovery::kNotWhole:
      return MakeError(ErrorCode::kNotWhole, Subject::kTemporary, report.culprit);
    case Recovery::kBothWhole:
      return MakeError(ErrorCode::kBothWhole, file, path);
    case Recovery::kUnknown:
      // What cannot be read might be the only whole copy.
      return MakeError(ErrorCode::kOpenError, file, path);
    case Recovery::kCannotLook:
      return ErrorFrom(ErrorCode::kOpenError, subjectOf(Subject::kTemporary), report.culprit);
    case Recovery::kMoveFailed:
      break;
  }
  return ErrorFrom(ErrorCode::kMoveBackFailed, Subject::kTemporary, report.culprit);
}

}  // namespace recover

Result<Recovered> Recover(const std::filesystem::path& package) try {
  Result<std::string> name = NameFor(package, Subject::kPackage);
  if (!name) return name.error();
  return recover::RecoverAt(name.value());
} catch (const std::bad_alloc&) {
  return NoMemory(Subject::kPackage, {});
}

}  // namespace tzk

void tzk::lines::SayRecover(const tzk::Error& error, const std::string& packagePath) {
  tzk::recover::Tell(error, packagePath);
}
