/*
 * Compares a file's id and size, read through its open handle, with an earlier sighting.
 */
#include "common/file_identity.h"

#include "common/error_from.h"

namespace tzk::rewrite {

bool Look(platform::File& file, FileSeen* seen) {
  FileSeen now;
  // `*seen` is assigned only after both calls succeed, so a failure leaves it untouched.
  if (!file.Id(&now.id) || !file.Size(&now.size)) return false;
  *seen = now;
  return true;
}

Result<void> StillTheOne(platform::File& file, const FileSeen& seen, const std::string& path) {
  FileSeen now;
  if (!Look(file, &now)) return ErrorFrom(ErrorCode::kReadError, Subject::kPackage, path);
  if (!(now == seen)) return MakeError(ErrorCode::kChanged, Subject::kPackage, path);
  return {};
}

}  // namespace tzk::rewrite
