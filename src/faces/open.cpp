// Opening a package and the lookups on its directory.
//
// The directory is read by the one directory reader, which checks the trailer and every record
// against the file, so that a damaged or hostile file is refused before anything is allocated
// for it. The data the records point at is checked only when it is extracted.
#include <tzk/package/ostrane_tzk.h>
#include <tzk/platform/output.h>

#include <cstdint>
#include <string>
#include <vector>

#include "package/face_entries.h"
#include "package/face_state.h"
#include "package/format.h"
#include "package/lines.h"
#include "package/messages.h"
#include "platform/fs.h"

using tzk::platform::Print;

namespace {

// The line OstraneTzk::Open says for `error`, which OpenPackageFile returned.
const char* LineFor(const tzk::Error& error) {
  switch (error.code) {
    case tzk::ErrorCode::kOpenError:
    case tzk::ErrorCode::kNotFound:
      return tzk::messages::kCannotOpen;
    case tzk::ErrorCode::kNotAPackage:
      return tzk::messages::kInvalidPackage;
    case tzk::ErrorCode::kNoMemory:
      return tzk::messages::kNoMemory;
    default:  // kReadError, or kCancelled, which only a read can be
      return tzk::messages::kCannotRead;
  }
}

}  // namespace

bool OstraneTzk::Open(const char* packagePath) try {
  Close();
  if (packagePath == nullptr) {
    Print(tzk::messages::kCannotOpen, "");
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
  Print(tzk::messages::kNoMemory, packagePath == nullptr ? "" : packagePath);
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

void tzk::lines::SayOpen(const Error& error) { Print(LineFor(error), error.path.c_str()); }
