#include "check/recover.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "check/verify.h"
#include "common/error_from.h"
#include "common/path_name.h"
#include "common/recovery.h"
#include "platform/fs.h"
#include "platform/rewrite.h"

namespace tzk {

namespace recover {

namespace {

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

}  // namespace

Result<Recovered> RecoverAt(const std::string& packagePath) try {
  const std::string temp = kPackageTemp;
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

}  // namespace recover

Result<Recovered> Recover(const std::filesystem::path& package) try {
  Result<std::string> name = NameFor(package, Subject::kPackage);
  if (!name) return name.error();
  return recover::RecoverAt(name.value());
} catch (const std::bad_alloc&) {
  return NoMemory(Subject::kPackage, {});
}

}  // namespace tzk
