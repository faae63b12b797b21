// tzk cat: the bytes of resources, as the package holds them, to standard output.
//
// Each resource is read in chunks through Package::ReadAt and written as it comes, so that a
// resource of any size takes one chunk of memory. A resource whose data the package file does
// not hold is found out before any of it is written: what standard output holds of the others
// is whole.
#include <tzk/platform/cancel.h>
#include <tzk/platform/output.h>
#include <tzk/tzk.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/commands.h"
#include "driver/progress.h"
#include "format/glob.h"

namespace tzk::cli {

namespace {

constexpr std::size_t kChunk = 64 << 10;

constexpr const char* kNoResource = "tzk: no resource named: %s\n";
constexpr const char* kDataOutside = "tzk: the data of %s lies outside the package file %s\n";
constexpr const char* kReadFailed = "tzk: error reading %s from the package file %s\n";
constexpr const char* kWriteFailed = "tzk: error writing standard output: %s\n";

enum class Written {
  kWhole,
  kSkipped,  // its data is not in the package: nothing of it was written
  kStopped,  // a read or a write failed on the way, or cancelling was asked for
};

// The resources `name` stands for: the first named exactly so, or, for a glob that is no
// resource's name, each it matches; none (said) when there is nothing of the kind.
std::vector<const Entry*> Named(const Package& package, const std::string& name) {
  if (const Entry* entry = package.Find(name)) return {entry};
  if (!glob::IsGlob(name)) {
    SayOwn(kNoResource, name.c_str());
    return {};
  }
  std::vector<const Entry*> matches = FindMatching(package, NameFilter{{name}, {}});
  if (matches.empty()) SayNoMatch({name});
  return matches;
}

// Writes the bytes of `entry` to standard output; `path` is the package's, as given.
Written Write(const Package& package, const std::string& path, const Entry& entry,
              std::vector<char>& buffer) {
  // Reading at the end checks where the data lies, and reads nothing.
  if (!package.ReadAt(entry, entry.size, nullptr, 0)) {
    SayOwn(kDataOutside, entry.name.c_str(), path.c_str());
    return Written::kSkipped;
  }
  std::uint64_t done = 0;
  while (done < entry.size) {
    if (platform::CancelRequested()) return Written::kStopped;
    const Result<std::size_t> got = package.ReadAt(entry, done, buffer.data(), buffer.size());
    if (!got || got.value() == 0) {
      if (got || !StoppedBySignal(got.error())) {
        SayOwn(kReadFailed, entry.name.c_str(), path.c_str());
        if (!got) SayReason(got.error());
      }
      return Written::kStopped;
    }
    if (std::fwrite(buffer.data(), 1, got.value(), stdout) != got.value()) {
      SayOwn(kWriteFailed, std::strerror(errno));
      return Written::kStopped;
    }
    done += got.value();
  }
  return Written::kWhole;
}

}  // namespace

int Cat(const std::string& package, const std::vector<std::string>& names) {
  const std::optional<Package> opened = OpenPackage(package);
  if (!opened) return kFailed;
  platform::UseBinaryStandardOutput();
  std::vector<char> buffer(kChunk);
  bool allWritten = true;
  for (const std::string& name : names) {
    const std::vector<const Entry*> entries = Named(*opened, name);
    if (entries.empty()) allWritten = false;
    for (const Entry* entry : entries) {
      const Written written = Write(*opened, package, *entry, buffer);
      if (written == Written::kStopped) return kFailed;
      if (written == Written::kSkipped) allWritten = false;
    }
  }
  // Bytes still buffered may meet a full disk, or a closed pipe, only now.
  if (std::fflush(stdout) != 0) {
    SayOwn(kWriteFailed, std::strerror(errno));
    return kFailed;
  }
  return allWritten ? kSucceeded : kFailed;
}

}  // namespace tzk::cli
