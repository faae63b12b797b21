// Opening a package and the lookups on its directory.
//
// The directory is read by the one directory reader, which checks the trailer and every record
// against the file, so that a damaged or hostile file is refused before anything is allocated
// for it. The data the records point at is checked only when it is extracted.
#include <tzk/package/ostrane_tzk.h>

#include <cstdint>
#include <string>
#include <vector>

#include "faces/lines.h"
#include "faces/object_state.h"
#include "faces/records.h"
#include "format/format.h"
#include "platform/fs.h"

bool OstraneTzk::Open(const char* packagePath) try {
  Close();
  if (packagePath == nullptr) {
    tzk::lines::SayCannotOpen("");
    return false;
  }
  tzk::Result<tzk::format::OpenedFile> opened =
      tzk::format::OpenPackageFile(packagePath, tzk::Subject::kPackage);
  if (!opened) {
    tzk::lines::SayOpen(opened.error());
    return false;
  }
  tzk::format::OpenedFile& read = opened.value();
  path = packagePath;
  known->seen = tzk::PackageFileSeen{read.id.volume, read.id.index, read.size};
  trailer = tzk::face::FromFormat(read.trailer);
  entries = tzk::face::ToTzkEntries(std::move(read.entries));
  known->names.Build(*entries);
  return true;
} catch (const std::bad_alloc&) {
  // A failed Open leaves the object empty, whatever failed.
  Close();
  tzk::lines::SayNoMemory(packagePath == nullptr ? "" : packagePath);
  return false;
}

bool OstraneTzk::HasResource(const char* name) const {
  if (!IsOpen() || name == nullptr || !entries) return false;
  return known->names.First(*entries, name) >= 0;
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
