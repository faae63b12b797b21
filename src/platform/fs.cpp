// The functions of fs.h that are the same on every operating system.
#include "platform/fs.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/buffered.h"

namespace tzk::platform {

namespace {
thread_local Error last_error = Error::kNone;
thread_local int last_system_code = 0;

// Large enough that the per-call cost vanishes against the bytes moved, small enough that the
// memory used does not depend on the size of what is copied.
constexpr std::size_t kCopyChunk = 1 << 20;
// The most asked of the system's copy at once; it moves no more than about 2 GiB a call anyway.
constexpr std::size_t kKernelChunk = std::size_t{1} << 30;
}  // namespace

Error LastError() { return last_error; }
void SetLastError(Error error) {
  last_error = error;
  last_system_code = 0;
}
int LastSystemCode() { return last_system_code; }
void SetLastSystemError(Error error, int code) {
  last_error = error;
  last_system_code = code;
}

bool ListedBefore(std::string_view a, std::string_view b) {
  auto fold = [](char c) { return static_cast<unsigned char>(AsciiUpper(c)); };
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int fa = fold(a[i]);
    const int fb = fold(b[i]);
    if (fa != fb) return fa < fb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Equal when folded: the raw bytes decide, so the order is total.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

CopyResult CopyRange(File& from, std::int64_t offset, std::int64_t size, File& to) {
  if (size <= 0) return CopyResult::kOk;
  if (offset < 0) {
    SetLastError(Error::kOther);
    return CopyResult::kReadFailed;
  }
  auto chunkOf = [](std::int64_t left, std::size_t most) {
    return static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(most)));
  };
  std::int64_t left = size;
  // The system's copy moves the bytes without a buffer here and, on most file systems, without
  // passing them through this process at all. Once it stops short, reads and writes take over
  // from where it stopped: reading at an offset, writing at the destination's position.
  while (left > 0) {
    std::size_t copied = 0;
    const CopyResult result =
        to.CopyFrom(from, offset + (size - left), chunkOf(left, kKernelChunk), &copied);
    if (result != CopyResult::kOk) return result;
    if (copied == 0) break;
    left -= static_cast<std::int64_t>(copied);
  }
  if (left == 0) return CopyResult::kOk;
  BufferedReader rest(from, offset + (size - left), left, kCopyChunk);
  return rest.CopyTo(to);
}

namespace {

bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

}  // namespace

std::string ComparedName(std::string name) {
#ifdef _WIN32
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  for (char& c : name) c = AsciiUpper(c);
#endif
  return name;
}

bool EntryPlaceOf(const std::string& path, EntryPlace* place) {
  std::size_t end = path.size();
  while (end > 0 && IsPathSeparator(path[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !IsPathSeparator(path[start - 1])) --start;
  std::string name = path.substr(start, end - start);
  if (name.empty() || name == "." || name == "..") return false;
  std::string directory = path.substr(0, start);
  if (directory.empty()) directory = ".";
  place->name = ComparedName(std::move(name));
  return GetFileId(directory, &place->directory);
}

bool SameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  FileId idA, idB;
  const bool hasA = GetFileId(a, &idA);
  const bool hasB = GetFileId(b, &idB);
  if (hasA && hasB) return idA == idB;
  if (hasA || hasB) return false;
  // Neither exists yet: two names of one place would be one file once either is written.
  EntryPlace placeA, placeB;
  return EntryPlaceOf(a, &placeA) && EntryPlaceOf(b, &placeB) &&
         placeA.directory == placeB.directory && placeA.name == placeB.name;
}

std::string StagedNameFor(const std::string& path) {
  return path + ".part" + std::to_string(ProcessId()) + "-" + RandomSuffix();
}

bool ParseLeftName(const std::string& entry, const char* kind, std::string* name,
                   std::uint64_t* pid) {
  constexpr std::size_t kRandom = 8;
  const std::size_t kindSize = std::strlen(kind);
  if (entry.size() < kRandom + 1) return false;
  const std::size_t dash = entry.size() - kRandom - 1;
  if (entry[dash] != '-') return false;
  for (std::size_t i = dash + 1; i < entry.size(); ++i) {
    const char c = entry[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  // The digits hold no '.', so the last `kind` before them is where NAME ends.
  const std::size_t at = entry.rfind(kind, dash);
  if (at == std::string::npos || at == 0) return false;
  const std::size_t digits = at + kindSize;
  // Nineteen digits always fit; no process number has more.
  if (digits == dash || dash - digits > 19) return false;
  std::uint64_t number = 0;
  for (std::size_t i = digits; i < dash; ++i) {
    if (entry[i] < '0' || entry[i] > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(entry[i] - '0');
  }
  *name = entry.substr(0, at);
  *pid = number;
  return true;
}

bool ParseStagedName(const std::string& entry, std::string* name, std::uint64_t* pid) {
  return ParseLeftName(entry, ".part", name, pid);
}

bool OpenLike(File& file, const std::string& path, File::Mode mode, const Permissions& like) {
  if (!file.Open(path, mode, like.bits & 0700)) return false;
  if (file.SetPermissions(like)) return true;
  const Error why = LastError();
  file.Close();
  if (mode == File::Mode::kCreateNew) RemoveFile(path);
  SetLastError(why);
  return false;
}

}  // namespace tzk::platform
