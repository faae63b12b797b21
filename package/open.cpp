// Opening a package and the lookups on its directory.
//
// The directory is read by the one directory reader, which checks the trailer and every record
// against the file, so that a damaged or hostile file is refused before anything is allocated
// for it. The data the records point at is checked only when it is extracted.
#include <cstdint>
#include <string>
#include <vector>

#include "package/face_entries.h"
#include "package/format.h"
#include "package/messages.h"
#include "package/ostrane_tzk.h"
#include "package/rewrite_support.h"
#include "platform/fs.h"
#include "platform/output.h"

using tzk::platform::Print;

namespace {

constexpr const char* kCannotOpen = "TZK: Error opening file: %s\n";
constexpr const char* kCannotRead = "TZK: Error reading file: %s\n";
constexpr const char* kNotUsable = tzk::messages::kInvalidPackage;

}  // namespace

bool OstraneTzk::Open(const char* packagePath) {
  Close();
  if (packagePath == nullptr) {
    Print(kCannotOpen, "");
    return false;
  }
  tzk::platform::File file;
  if (!file.Open(packagePath, tzk::platform::File::Mode::kRead)) {
    Print(kCannotOpen, packagePath);
    return false;
  }
  tzk::format::Trailer read;
  std::vector<tzk::Entry> records;
  switch (tzk::format::ReadDirectory(file, &read, &records)) {
    case tzk::format::ReadStatus::kOk:
      break;
    case tzk::format::ReadStatus::kIoError:
      Print(kCannotRead, packagePath);
      return false;
    case tzk::format::ReadStatus::kInvalid:
      Print(kNotUsable, packagePath);
      return false;
  }
  if (read.status == tzk::format::kStatusUnusable) {
    Print(kNotUsable, packagePath);
    return false;
  }
  tzk::PackageFileSeen file_seen;
  if (!tzk::rewrite::See(file, &file_seen)) {
    Print(kCannotRead, packagePath);
    return false;
  }
  path = packagePath;
  seen = file_seen;
  trailer = tzk::face::FromFormat(read);
  entries = tzk::face::ToTzkEntries(std::move(records));
  names.Build(*entries);
  return true;
}

bool OstraneTzk::HasResource(const char* name) const {
  if (!IsOpen() || name == nullptr || !entries) return false;
  return names.First(*entries, name) >= 0;
}

const char* OstraneTzk::GetResourceNameAtOffset(int offset) const {
  if (!IsOpen() || !entries) return nullptr;
  // In 64 bits, so that an entry whose data would run past the 32-bit range cannot wrap round.
  const std::int64_t at = offset;
  for (const TzkEntry& entry : *entries) {
    const std::int64_t begin = entry.offset;
    if (begin <= at && at < begin + entry.size) return entry.name.c_str();
  }
  return nullptr;
}
