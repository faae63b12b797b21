#include "check/verify.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "common/error_from.h"
#include "common/path_name.h"
#include "format/format.h"
#include "format/names.h"
#include "platform/fs.h"

namespace tzk {

namespace {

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
