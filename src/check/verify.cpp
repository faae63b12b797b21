#include "check/verify.h"

#include <tzk/package/verify.h>
#include <tzk/platform/output.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "package/error_from.h"
#include "package/format.h"
#include "package/lines.h"
#include "package/messages.h"
#include "package/names.h"
#include "package/path_name.h"
#include "platform/fs.h"

namespace tzk {

namespace {

constexpr const char* kDirectoryShort =
    "TZK: Directory does not end where the trailer begins: %s\n";
constexpr const char* kOutsideDataArea = "TZK: Resource data lies outside the data area: %s\n";
constexpr const char* kOverlaps = "TZK: Resource data overlaps another resource's: %s\n";
constexpr const char* kUnsafeName = "TZK: Unsafe resource name: %s\n";
constexpr const char* kCaseOnly =
    "TZK: Note: Name differs from another only in case, one file on Windows: %s\n";
constexpr const char* kDuplicate =
    "TZK: Note: Name held by an earlier resource too, one file when extracted: %s\n";
constexpr const char* kDeadBytes = "TZK: Note: Dead bytes, which tzk compact drops: %s\n";
#ifdef _WIN32
constexpr const char* kNotPortable = "TZK: Name would not be extracted on POSIX systems: %s\n";
#else
constexpr const char* kNotPortable = "TZK: Name would not be extracted on Windows: %s\n";
#endif

// Marks each entry whose data begins before the data of an earlier-placed entry ends; one sort,
// one sweep. Entries without bytes share none.
std::vector<bool> FindOverlaps(const std::vector<Entry>& entries, const std::vector<bool>& inside) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (inside[i] && entries[i].size > 0) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].offset != entries[b].offset ? entries[a].offset < entries[b].offset : a < b;
  });
  std::vector<bool> overlaps(entries.size(), false);
  std::int64_t reached = 0;  // the furthest end of the data swept so far
  for (const std::size_t i : order) {
    const std::int64_t begin = entries[i].offset;
    if (begin < reached) overlaps[i] = true;
    reached = std::max(reached, begin + entries[i].size);
  }
  return overlaps;
}

// The problems of each entry of a directory that fits its file, in entry order.
void CheckEntries(const std::string& path, const format::OpenedFile& opened,
                  const VerifyOptions& options, std::vector<Problem>* problems) {
  const std::vector<Entry>& entries = opened.entries;
  auto add = [&](ErrorCode code, const std::string& name) {
    problems->push_back(MakeError(code, Subject::kPackage, path, name));
  };
  std::vector<bool> inside(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    inside[i] =
        format::DataInside(entries[i].offset, entries[i].size, opened.trailer.directoryOffset);
  }
  const std::vector<bool> overlaps = FindOverlaps(entries, inside);
  // The first name of each folded form, to tell a name that differs only in case from a copy of
  // the same name; and every name met.
  std::unordered_map<std::string, std::string_view> firstOfFold;
  std::unordered_set<std::string_view> met;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string name = entries[i].name.str();
    if (!inside[i]) add(ErrorCode::kOutOfRange, name);
    if (overlaps[i]) add(ErrorCode::kOverlap, name);
    const bool safe = names::IsSafe(name);
    if (!safe) add(ErrorCode::kUnsafeName, name);
    if (options.portable && safe && !names::IsSafe(name, names::kOtherRules)) {
      add(ErrorCode::kNotPortable, name);
    }
    const auto seen = firstOfFold.emplace(names::FoldedForCase(name), entries[i].name.view());
    if (!seen.second && seen.first->second != name) add(ErrorCode::kCaseOnly, name);
    if (!met.insert(entries[i].name.view()).second) add(ErrorCode::kDuplicateName, name);
  }
}

// Whether the records of `file`, ending at `recordsEnd` short of the trailer, are followed by a
// copy of the trailer: the old package a patch cut short leaves, whose trailer the patch copied
// to where the new package would end.
bool CutShortPatch(format::OpenedFile& file, std::int64_t recordsEnd) {
  if (file.entries.empty() || recordsEnd + 2 * format::kTrailerSize > file.size) return false;
  unsigned char copy[format::kTrailerSize];
  unsigned char last[format::kTrailerSize];
  std::size_t got = 0;
  std::size_t gotLast = 0;
  return file.file.ReadAt(recordsEnd, copy, sizeof copy, &got) && got == sizeof copy &&
         file.file.ReadAt(file.size - format::kTrailerSize, last, sizeof last, &gotLast) &&
         gotLast == sizeof last && std::equal(copy, copy + sizeof copy, last);
}

}  // namespace

namespace verify {

namespace {

std::vector<tzk::Problem> ProblemsOfOpened(format::OpenedFile& file, const std::string& packagePath,
                                           const VerifyOptions& options);

}  // namespace

std::vector<tzk::Problem> Problems(const std::string& packagePath,
                                   const VerifyOptions& options) try {
  Result<format::OpenedFile> opened =
      format::OpenPackageFile(packagePath, Subject::kPackage, format::Unusable::kAccept);
  if (!opened) return {opened.error()};
  return ProblemsOfOpened(opened.value(), packagePath, options);
} catch (const std::bad_alloc&) {
  // Nothing else is known then: the problems found so far are gone with the memory.
  return {NoMemory(Subject::kPackage, packagePath)};
}

std::vector<tzk::Problem> Problems(platform::File& file, const std::string& packagePath,
                                   const VerifyOptions& options) try {
  Result<format::OpenedFile> opened = format::ReadPackageFile(
      std::move(file), packagePath, Subject::kPackage, format::Unusable::kAccept);
  if (!opened) return {opened.error()};
  std::vector<tzk::Problem> problems = ProblemsOfOpened(opened.value(), packagePath, options);
  file = std::move(opened.value().file);
  return problems;
} catch (const std::bad_alloc&) {
  return {NoMemory(Subject::kPackage, packagePath)};
}

namespace {

std::vector<tzk::Problem> ProblemsOfOpened(format::OpenedFile& file, const std::string& packagePath,
                                           const VerifyOptions& options) {
  std::vector<tzk::Problem> problems;
  if (file.reason == format::Reason::kUnusable) {
    problems.push_back(MakeError(ErrorCode::kUnusable, Subject::kPackage, packagePath));
  }
  // The reader has checked that the records fit before the trailer; they must also fill the
  // space up to it. An empty file has neither directory nor trailer.
  const std::int64_t directoryEnd = format::RecordsEnd(file.entries, file.trailer.directoryOffset);
  if (file.size > 0 && directoryEnd != file.size - format::kTrailerSize &&
      !CutShortPatch(file, directoryEnd)) {
    problems.push_back(MakeError(ErrorCode::kNotWhole, Subject::kPackage, packagePath));
  }
  CheckEntries(packagePath, file, options, &problems);
  // Of a directory that does not fit its file, what it leaves out says nothing.
  const std::int64_t dead =
      format::DeadBytes(file.entries, file.trailer.directoryOffset, file.size);
  if (dead > 0 && IsWhole(problems)) {
    problems.push_back(MakeError(ErrorCode::kDeadBytes, Subject::kPackage, packagePath));
    problems.back().bytes = dead;
  }
  return problems;
}

}  // namespace

bool IsWhole(const std::vector<tzk::Problem>& problems) {
  return std::none_of(problems.begin(), problems.end(), [](const tzk::Problem& problem) {
    return problem.code != ErrorCode::kUnusable && problem.code != ErrorCode::kOverlap &&
           problem.code != ErrorCode::kUnsafeName && problem.code != ErrorCode::kNotPortable &&
           !IsNote(problem);
  });
}

verify::Problem Described(const tzk::Problem& problem) {
  using Kind = verify::Problem::Kind;
  switch (problem.code) {
    case ErrorCode::kOpenError:
    case ErrorCode::kNotFound:
      return {Kind::kUnreadable, messages::kCannotOpen, problem.path};
    case ErrorCode::kNotAPackage:
      return {Kind::kNotWhole, messages::kInvalidPackage, problem.path};
    case ErrorCode::kUnusable:
      return {Kind::kUnusable, messages::kInvalidPackage, problem.path};
    case ErrorCode::kNotWhole:
      return {Kind::kNotWhole, kDirectoryShort, problem.path};
    case ErrorCode::kOutOfRange:
      return {Kind::kNotWhole, kOutsideDataArea, problem.name};
    case ErrorCode::kOverlap:
      return {Kind::kOverlap, kOverlaps, problem.name};
    case ErrorCode::kUnsafeName:
      return {Kind::kUnsafeName, kUnsafeName, problem.name};
    case ErrorCode::kNotPortable:
      return {Kind::kNotPortable, kNotPortable, problem.name};
    case ErrorCode::kCaseOnly:
      return {Kind::kCaseOnly, kCaseOnly, problem.name};
    case ErrorCode::kDuplicateName:
      return {Kind::kDuplicate, kDuplicate, problem.name};
    case ErrorCode::kDeadBytes:
      return {Kind::kDeadBytes, kDeadBytes, std::to_string(problem.bytes) + " in " + problem.path};
    case ErrorCode::kNoMemory:
      return {Kind::kUnreadable, messages::kNoMemory, problem.path};
    default:  // kReadError, or kCancelled, which only a read can be
      return {Kind::kUnreadable, messages::kCannotRead, problem.path};
  }
}

std::vector<Problem> Check(const std::string& packagePath) {
  std::vector<Problem> described;
  for (const tzk::Problem& problem : Problems(packagePath)) {
    described.push_back(Described(problem));
  }
  return described;
}

bool IsWhole(const std::vector<Problem>& problems) {
  return std::none_of(problems.begin(), problems.end(), [](const Problem& problem) {
    return problem.kind == Problem::Kind::kUnreadable || problem.kind == Problem::Kind::kNotWhole;
  });
}

std::size_t VerifyPackage(const char* packagePath) {
  const std::vector<Problem> problems = Check(packagePath == nullptr ? "" : packagePath);
  std::size_t counted = 0;
  for (const Problem& problem : problems) {
    platform::Print(problem.message, platform::Escaped(problem.subject).c_str());
    if (problem.kind != Problem::Kind::kCaseOnly && problem.kind != Problem::Kind::kDuplicate &&
        problem.kind != Problem::Kind::kDeadBytes) {
      ++counted;
    }
  }
  return counted;
}

}  // namespace verify

std::vector<Problem> Verify(const std::filesystem::path& path, const VerifyOptions& options) try {
  Result<std::string> name = NameFor(path, Subject::kPackage);
  if (!name) return {name.error()};
  return verify::Problems(name.value(), options);
} catch (const std::bad_alloc&) {
  return {NoMemory(Subject::kPackage, {})};
}

bool IsNote(const Problem& problem) {
  return problem.code == ErrorCode::kCaseOnly || problem.code == ErrorCode::kDuplicateName ||
         problem.code == ErrorCode::kDeadBytes;
}

}  // namespace tzk

std::string tzk::lines::ProblemLine(const tzk::Problem& problem) {
  const tzk::verify::Problem described = tzk::verify::Described(problem);
  // Each format holds one "%s" and no other conversion, and ends in its line end.
  std::string line = described.message;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  const std::size_t at = line.find("%s");
  if (at != std::string::npos) line.replace(at, 2, tzk::platform::Escaped(described.subject));
  return line;
}

void tzk::lines::SayProblem(const tzk::Problem& problem) {
  tzk::platform::Print("%s\n", ProblemLine(problem).c_str());
}
