// recover::RecoverPackage: the core's Recover (check/recover.h), with the line the package
// object's library says when nothing could be done (faces/lines.h).
#include <tzk/check.h>
#include <tzk/package/recover.h>

#include <optional>
#include <string>

#include "check/recover.h"
#include "common/recovery.h"
#include "faces/lines.h"
#include "platform/fs.h"
#include "platform/rewrite.h"

namespace tzk::recover {

bool TempFileExists() {
  for (const std::string& name : {std::string(kPackageTemp), platform::NoteNameFor(kPackageTemp)}) {
    platform::PathInfo at;
    if (!platform::LookAt(name, &at) || at.kind != platform::PathKind::kMissing) return true;
  }
  return false;
}

bool RecoverPackage(const char* packagePath) { return Recover(packagePath).has_value(); }

std::optional<Recovered> Recover(const char* packagePath) {
  if (packagePath == nullptr) return std::nullopt;
  const Result<Recovered> recovered = RecoverAt(packagePath);
  if (!recovered) {
    lines::SayRecover(recovered.error(), packagePath);
    return std::nullopt;
  }
  return recovered.value();
}

}  // namespace tzk::recover
