// tzk verify and tzk recover: a package's structure checked, as lines or one JSON document, and
// what an interrupted rewrite of a package or lip file left put right.
#include <tzk/check.h>
#include <tzk/platform/output.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "check/recover.h"
#include "check/verify.h"
#include "common/recovery.h"
#include "driver/commands.h"
#include "faces/lines.h"
#include "lip/core.h"
#include "platform/json.h"

namespace tzk::cli {

namespace {

constexpr const char* kRecovered = "Recovered the package from tmp.tzk: %s\n";
constexpr const char* kRecoveredLip = "Recovered the lip file from liptmp.lip: %s\n";
// Takes two strings, the temporary file's name and then the file, as does kNoteCleared; the other
// lines here take only the file.
constexpr const char* kKeptNew =
    "The interrupted rewrite had finished: kept the new file and removed %s: %s\n";
constexpr const char* kNoteCleared = "Removed %s.note, which was all a rewrite left: %s\n";
constexpr const char* kStagedRemoved =
    "Removed the staged files that interrupted rewrites left beside: %s\n";
constexpr const char* kOldPutBack =
    "Put back the original that an interrupted rewrite had moved beside it: %s\n";
constexpr const char* kNoProblems = "No problems found: %s\n";

// Whether a problem of verify concerns one entry, whose name is then given.
bool ConcernsEntry(ErrorCode code) {
  // A code not listed gives false, so VerifyJson leaves "name" out of that problem's object. A new
  // code that concerns one entry has to be added here for its name to reach the JSON.
  switch (code) {
    case ErrorCode::kOutOfRange:
    case ErrorCode::kOverlap:
    case ErrorCode::kUnsafeName:
    case ErrorCode::kNotPortable:
    case ErrorCode::kCaseOnly:
    case ErrorCode::kDuplicateName:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Builds one object: "package", the "problems" array in the order given, then "counted". Notes
// stay in the array but are not counted, so three problems of which one is a note give three
// elements and a "counted" of 2. With no problems the array is empty and "counted" is 0.
void VerifyJson(const std::string& package, const std::vector<Problem>& problems) {
  platform::JsonWriter json;
  json.BeginObject().Field("package", package).Key("problems").BeginArray();
  std::int64_t counted = 0;
  for (const Problem& problem : problems) {
    // The kind as scripts match it: the code's name.
    json.BeginObject().Key("kind").String(CodeName(problem.code)).Key("note").Bool(IsNote(problem));
    if (ConcernsEntry(problem.code)) json.Field("name", problem.name);
    if (problem.code == ErrorCode::kDeadBytes) json.Key("bytes").Number(problem.bytes);
    json.Field("message", lines::ProblemLine(problem)).EndObject();
    if (!IsNote(problem)) ++counted;
  }
  json.EndArray().Key("counted").Number(counted).EndObject();
  PrintJson(json.text());
}

// The status rests on the problems that are not notes, in both forms of output; notes alone still
// succeed.
int Verify(const std::string& package, bool portable, bool json) {
  VerifyOptions options;
  options.portable = portable;
  const std::vector<Problem> problems = verify::Problems(package, options);
  const auto counted = std::count_if(problems.begin(), problems.end(),
                                     [](const Problem& problem) { return !IsNote(problem); });
  // Returns before the text output, so that standard output holds the one document and nothing
  // after it.
  if (json) {
    VerifyJson(package, problems);
    return StatusOf(counted == 0);
  }
  for (const Problem& problem : problems) {
    // A stop by a signal gets no line here, but the count above did not leave it out: unless it is
    // a note, the status is still a failure.
    if (!StoppedBySignal(problem)) lines::SayProblem(problem);
  }
  if (counted != 0) return kFailed;
  platform::Print(kNoProblems, package.c_str());
  return kSucceeded;
}

// The path alone decides between the lip and the package recovery; both give a Recovered, so one
// switch reports either.
int Recover(const std::string& file) {
  const bool isLip = IsLipPath(file);
  const char* temp = isLip ? kLipTemp : kPackageTemp;
  const Result<Recovered> done = isLip ? lip::detail::Recover(file) : recover::RecoverAt(file);
  // Comes before the messages below, so an interrupted run ends with a failure status and no
  // explanation.
  if (!done && StoppedBySignal(done.error())) return kFailed;
  if (!done) {
    if (isLip) {
      TellLipFailure(lines::LipOperation::kRecover, done.error(), file);
    } else {
      lines::SayRecover(done.error(), file);
    }
    SayReason(done.error());
    // The copy is another file's: that is the one to recover.
    if (done.error().code == ErrorCode::kNotThisFile) SayRecoverHint(done.error().name);
    return kFailed;
  }
  // Each outcome listed here is a success, and they differ only in the line printed.
  switch (done.value()) {
    case Recovered::kMovedBack:
      platform::Print(isLip ? kRecoveredLip : kRecovered, file.c_str());
      break;
    case Recovered::kKeptNew:
      platform::Print(kKeptNew, temp, file.c_str());
      break;
    case Recovered::kNoteCleared:
      platform::Print(kNoteCleared, temp, file.c_str());
      break;
    case Recovered::kStagedRemoved:
      platform::Print(kStagedRemoved, file.c_str());
      break;
    case Recovered::kOldPutBack:
      platform::Print(kOldPutBack, file.c_str());
      break;
  }
  return kSucceeded;
}

}  // namespace tzk::cli
