// What the operations that write a package anew (apply, restore) share: refusing files that
// would be both read and written, the in-place frame through "tmp.tzk" with its messages, and
// copying resource data with every range checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "package/ostrane_tzk.h"
#include "platform/fs.h"
#include "platform/rewrite.h"

namespace tzk::rewrite {

// The package is moved here, in the working directory, while it is written anew.
constexpr const char* kTempName = "tmp.tzk";

using platform::SameFile;

// True, after printing why, when one of `written` is the same file as one of `read` or as
// another of `written`. Nothing is touched.
bool RefuseOverlap(const std::vector<std::string>& read, const std::vector<std::string>& written);

// What `file` is now, as a package object remembers it; false when that cannot be learnt.
bool See(platform::File& file, PackageFileSeen* seen);
// Whether `file`, opened from `path`, is still the package file as `seen`; prints why not.
bool StillSeen(platform::File& file, const PackageFileSeen& seen, const std::string& path);

// Moves the package at `path` aside and opens both ends; prints the one line when it cannot.
// The file moved aside must be the one `seen`, else it is put back at once.
bool BeginInPlace(platform::Rewrite& rewrite, const std::string& path, const PackageFileSeen& seen);
// After a failure has been reported: puts the package back, and says so when even that fails.
void RollBackInPlace(platform::Rewrite& rewrite);
// Makes the new package durable and removes the copy; prints the line when it cannot.
bool CommitInPlace(platform::Rewrite& rewrite, const std::string& path);

// A resource of `size` bytes can start at `position` of a package.
bool FitsPackage(std::int64_t position, std::int64_t size);

// Copies `size` bytes at `offset` of `from` to the end of `to`; prints the message naming the
// file that failed.
bool CopyData(platform::File& from, const std::string& fromName, const char* readError,
              std::int64_t offset, std::int64_t size, platform::File& to, const std::string& toName,
              const char* writeError);

// Copies resource data to the end of a package being written, as CopyData does, but joins the
// data of resources that lie one after the other in the same file into one copy: a package of
// many small resources is then copied in a few large pieces, each a single copy by the system.
class DataCopier {
 public:
  DataCopier(platform::File& to, const std::string& toName, const char* writeError)
      : to_(to), toName_(toName), writeError_(writeError) {}

  // Copies `size` bytes at `offset` of `from` after everything added before. The copy may wait
  // for the next Add or Flush; `from` and `fromName` must live until then.
  bool Add(platform::File& from, const std::string& fromName, const char* readError,
           std::int64_t offset, std::int64_t size);
  // Copies whatever waits; prints the message naming the file that failed.
  bool Flush();

 private:
  platform::File& to_;
  const std::string& toName_;
  const char* writeError_;
  platform::File* from_ = nullptr;  // null: nothing waits
  const std::string* fromName_ = nullptr;
  const char* readError_ = nullptr;
  std::int64_t offset_ = 0;
  std::int64_t size_ = 0;
};

// Messages of the rewrites.
inline constexpr const char* kOpenSourceError = "TZK: Error opening source package file: %s\n";
inline constexpr const char* kOpenTargetError = "TZK: Error opening target package file: %s\n";
inline constexpr const char* kOpenBackupError = "TZK: Error opening backup file: %s\n";
inline constexpr const char* kReadSourceError = "TZK: Error reading source package file: %s\n";
inline constexpr const char* kWriteTargetError = "TZK: Error writing target package file: %s\n";
inline constexpr const char* kReadBackupError = "TZK: Error reading backup file: %s\n";
inline constexpr const char* kWriteBackupError = "TZK: Error writing backup file: %s\n";
inline constexpr const char* kTooLarge = "TZK: Package would grow past its 2 GiB limit: %s\n";
inline constexpr const char* kNoPackageFile =
    "TZK: Package was built, not opened: no file to rewrite: %s\n";

}  // namespace tzk::rewrite
