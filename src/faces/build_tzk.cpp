// OstraneTzk::BuildTzk: the core's build (build/build.h), on the calling thread alone, with each
// warning and failure said as its line and the object describing the package built.
#include <tzk/build.h>
#include <tzk/package/ostrane_tzk.h>

#include <new>
#include <vector>

#include "build/build.h"
#include "common/error_from.h"
#include "faces/lines.h"
#include "faces/object_state.h"
#include "faces/records.h"

bool OstraneTzk::BuildTzk(const char* packagePath, const char* sourceDir) try {
  Close();
  leftOutCount = 0;
  if (packagePath == nullptr) {
    tzk::lines::SayBuildFailure(
        tzk::MakeError(tzk::ErrorCode::kOpenError, tzk::Subject::kPackage, ""));
    return false;
  }
  tzk::BuildOptions options;
  options.jobs = 1;  // the package object works on the calling thread alone
  options.warning = [this](const tzk::Error& warning) {
    tzk::lines::SayBuildWarning(warning);
    if (tzk::lines::LeavesOut(warning)) ++leftOutCount;
  };
  if (progress) {
    options.progress = [this](const tzk::Progress& done) {
      progress(
          TzkProgress{done.resourcesDone, done.resourcesTotal, done.bytesDone, done.bytesTotal});
      return true;
    };
  }
  tzk::Result<tzk::BuildResult> built =
      tzk::build::BuildAt(packagePath, sourceDir == nullptr ? "" : sourceDir, options);
  if (!built) {
    tzk::lines::SayBuildFailure(built.error());
    return false;
  }
  tzk::lines::SayBuildEnd(built.value());
  leftOutCount = built.value().leftOut;
  std::vector<tzk::Entry>& packed = built.value().entries;
  trailer = TzkTrailer{};
  trailer.resourceCount = static_cast<std::int32_t>(packed.size());
  trailer.directoryOffset =
      packed.empty() ? 0 : static_cast<std::int32_t>(packed.back().offset + packed.back().size);
  if (!packed.empty()) entries = tzk::face::ToTzkEntries(std::move(packed));
  if (entries) known->names.Build(*entries);
  return true;
} catch (const std::bad_alloc&) {
  // What the object holds of the build goes: it describes no package it could not keep whole.
  Close();
  tzk::lines::SayBuildFailure(
      tzk::NoMemory(tzk::Subject::kPackage, packagePath == nullptr ? "" : packagePath));
  return false;
}
