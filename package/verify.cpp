/*
 * Checks a package file and reports what is wrong with it as a list of problems, each pairing a
 * message with the path or resource name it is about. Check reads the directory, compares its end
 * with the file size, then examines the entries one by one. A failure to open, read or parse ends
 * the check with that single problem, since the later steps need the directory and the size.
 * VerifyPackage prints the list and counts it, while IsWhole reduces such a list to a yes or no.
 */
#include "package/verify.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <unordered_map>

#include "package/format.h"
#include "package/messages.h"
#include "package/names.h"
#include "package/ostrane_tzk.h"
#include "platform/fs.h"
#include "platform/output.h"

namespace tzk::verify {

namespace {

// VerifyPackage passes these to Print as the format with one string argument, so each needs
// exactly one %s. The first three are filled with the package path, the others with a resource
// name.
constexpr const char* kCannotOpen = "TZK: Error opening file: %s\n";
constexpr const char* kCannotRead = "TZK: Error reading file: %s\n";
constexpr const char* kDirectoryShort =
    "TZK: Directory does not end where the trailer begins: %s\n";
constexpr const char* kOutsideDataArea = "TZK: Resource data lies outside the data area: %s\n";
constexpr const char* kOverlaps = "TZK: Resource data overlaps another resource's: %s\n";
constexpr const char* kUnsafeName = "TZK: Unsafe resource name: %s\n";
constexpr const char* kCaseOnly =
    "TZK: Note: Name differs from another only in case, one file on Windows: %s\n";

bool InsideDataArea(const Entry& entry, std::int64_t dataEnd) {
  const std::int64_t begin = entry.offset;
  const std::int64_t size = entry.size;
  // Comparing size with the room left avoids the sum begin + size, which could overflow. With
  // dataEnd 100, offset 90 and size 10 fit, size 11 does not, and an empty entry at 100 still
  // passes.
  return begin >= 0 && size >= 0 && begin <= dataEnd && size <= dataEnd - begin;
}

// Marks each entry whose data begins before the data of an earlier-placed entry ends; one sort,
// one sweep. Entries without bytes share none.
std::vector<bool> FindOverlaps(const std::vector<Entry>& entries, const std::vector<bool>& inside) {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Leaving out entries outside the data area also keeps begin + size below within dataEnd.
    if (inside[i] && entries[i].size > 0) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // At equal offsets the entry listed first in the directory sorts first, so the later one is
    // marked and the result is the same on every run.
    return entries[a].offset != entries[b].offset ? entries[a].offset < entries[b].offset : a < b;
  });
  std::vector<bool> overlaps(entries.size(), false);
  std::int64_t reached = 0;  // the furthest end of the data swept so far
  for (const std::size_t i : order) {
    const std::int64_t begin = entries[i].offset;
    if (begin < reached) overlaps[i] = true;
    // The maximum matters when one entry encloses others: after 0-100 and 10-20, reached stays
    // 100, so an entry at 50 is still marked.
    reached = std::max(reached, begin + entries[i].size);
  }
  return overlaps;
}

}  // namespace

std::vector<Problem> Check(const std::string& packagePath) {
  std::vector<Problem> problems;
  platform::File file;
  if (!file.Open(packagePath, platform::File::Mode::kRead)) {
    problems.push_back({Problem::Kind::kUnreadable, kCannotOpen, packagePath});
    return problems;
  }
  format::Trailer trailer;
  std::vector<Entry> entries;
  std::int64_t fileSize = 0;
  switch (format::ReadDirectory(file, &trailer, &entries)) {
    case format::ReadStatus::kOk:
      break;
    case format::ReadStatus::kIoError:
      problems.push_back({Problem::Kind::kUnreadable, kCannotRead, packagePath});
      return problems;
    case format::ReadStatus::kInvalid:
      problems.push_back({Problem::Kind::kNotWhole, messages::kInvalidPackage, packagePath});
      return problems;
  }
  if (!file.Size(&fileSize)) {
    problems.push_back({Problem::Kind::kUnreadable, kCannotRead, packagePath});
    return problems;
  }
  // An unusable mark does not end the check; the entries are still examined.
  if (trailer.status == format::kStatusUnusable) {
    problems.push_back({Problem::Kind::kUnusable, messages::kInvalidPackage, packagePath});
  }
  // The reader has checked that the records fit before the trailer; they must also fill the
  // space up to it. An empty file has neither directory nor trailer.
  const std::int64_t directoryEnd = std::accumulate(
      entries.begin(), entries.end(), static_cast<std::int64_t>(trailer.directoryOffset),
      [](std::int64_t sum, const Entry& entry) { return sum + format::RecordSize(entry); });
  // With the directory at 100 and records of 20 and 30 bytes, the trailer must begin at 150.
  if (fileSize > 0 && directoryEnd != fileSize - format::kTrailerSize) {
    problems.push_back({Problem::Kind::kNotWhole, kDirectoryShort, packagePath});
  }
  std::vector<bool> inside(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    inside[i] = InsideDataArea(entries[i], trailer.directoryOffset);
  }
  const std::vector<bool> overlaps = FindOverlaps(entries, inside);
  // The first name of each folded form, to tell a name that differs only in case from a copy of
  // the same name.
  std::unordered_map<std::string, const std::string*> firstOfFold;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].name;
    if (!inside[i]) problems.push_back({Problem::Kind::kNotWhole, kOutsideDataArea, name});
    if (overlaps[i]) problems.push_back({Problem::Kind::kOverlap, kOverlaps, name});
    if (!names::IsSafe(name)) problems.push_back({Problem::Kind::kUnsafeName, kUnsafeName, name});
    // emplace keeps the first name of a fold. The stored pointers stay valid because entries is
    // not changed after this point.
    const auto seen = firstOfFold.emplace(names::FoldedForCase(name), &name);
    // For "A.txt", "a.txt", "A.txt" only the second is noted, as the third equals the first
    // exactly.
    if (!seen.second && *seen.first->second != name) {
      problems.push_back({Problem::Kind::kCaseOnly, kCaseOnly, name});
    }
  }
  return problems;
}

bool IsWhole(const std::vector<Problem>& problems) {
  // Overlaps, unsafe names and an unusable mark leave a package whole, and so does an empty list.
  return std::none_of(problems.begin(), problems.end(), [](const Problem& problem) {
    return problem.kind == Problem::Kind::kUnreadable || problem.kind == Problem::Kind::kNotWhole;
  });
}

std::size_t VerifyPackage(const char* packagePath) {
  // A null path is checked as an empty one, since a std::string cannot be built from null.
  const std::vector<Problem> problems = Check(packagePath == nullptr ? "" : packagePath);
  std::size_t counted = 0;
  for (const Problem& problem : problems) {
    platform::Print(problem.message, problem.subject.c_str());
    if (problem.kind != Problem::Kind::kCaseOnly) ++counted;
  }
  return counted;
}

}  // namespace tzk::verify
