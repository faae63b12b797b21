// The package object's extraction: the core's, reading from the file the object opened its
// directory from, with each Error said as the one line it has always been.
#include <tzk/package/ostrane_tzk.h>
#include <tzk/platform/output.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/error_from.h"
#include "common/file_identity.h"
#include "extract/destination.h"
#include "extract/run.h"
#include "faces/lines.h"
#include "faces/object_state.h"
#include "faces/records.h"
#include "platform/fs.h"

namespace {

using tzk::ErrorCode;
using tzk::Subject;

// What `file` is now, as the package object remembers its file; false when that cannot be learnt.
bool LookedAt(tzk::platform::File& file, tzk::PackageFileSeen* seen) {
  tzk::rewrite::FileSeen now;
  if (!tzk::rewrite::Look(file, &now)) return false;
  *seen = tzk::PackageFileSeen{now.id.volume, now.id.index, now.size};
  return true;
}

// The object's package file, opened by the first resource that needs it and kept open for the
// ones after it, so that one call reads every resource through one handle. Until it opens, and
// is the file the object read its directory from, each resource fails on its own.
class PackageFile {
 public:
  PackageFile(const std::optional<std::string>& path,
              const std::optional<tzk::PackageFileSeen>& seen)
      : path_(path), seen_(seen) {
    source_.file = &file_;
    if (path_) source_.path = *path_;
    source_.ready = [this](const tzk::Entry& entry, tzk::extract::Source& source) {
      return Ready(entry, source);
    };
  }
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  tzk::extract::Source& source() { return source_; }

 private:
  tzk::Result<void> Ready(const tzk::Entry& entry, tzk::extract::Source& source) {
    if (file_.IsOpen()) return {};
    // A Built object has no path: its package may have moved or changed since the build.
    if (!path_) return tzk::MakeError(ErrorCode::kNoFile, Subject::kPackage, {}, entry.name.str());
    if (!file_.Open(*path_, tzk::platform::File::Mode::kRead)) {
      return tzk::extract::Failed(ErrorCode::kOpenError, Subject::kPackage, *path_,
                                  entry.name.str());
    }
    tzk::PackageFileSeen now;
    if (!LookedAt(file_, &now)) {
      tzk::Error error =
          tzk::extract::Failed(ErrorCode::kReadError, Subject::kPackage, *path_, entry.name.str());
      file_.Close();
      return error;
    }
    source.size = now.size;
    source.id = tzk::platform::FileId{now.volume, now.index};
    // The offsets in memory are those of the file Open read; another file may have taken its
    // path since (another run rewrote the package), and its bytes would come out as garbage.
    if (seen_ && !(now == *seen_)) {
      file_.Close();
      return tzk::MakeError(ErrorCode::kChanged, Subject::kPackage, *path_, entry.name.str());
    }
    return {};
  }

  const std::optional<std::string>& path_;
  const std::optional<tzk::PackageFileSeen>& seen_;
  tzk::platform::File file_;
  tzk::extract::Source source_;
};

tzk::extract::Settings SettingsFor(const char* destDir, bool flat, const char* destName,
                                   bool followLinks, bool sweepLeftovers) {
  tzk::extract::Settings settings;
  settings.destination = tzk::platform::ResolveDriveRelative(destDir);
  settings.flat = flat;
  if (destName != nullptr) settings.fileName = destName;
  settings.followLinks = followLinks;
  settings.sweepLeftovers = sweepLeftovers;
  settings.warning = tzk::lines::SayExtract;
  return settings;
}

}  // namespace

bool OstraneTzk::ExtractResource(int index, const char* destDir, bool flat,
                                 const char* destName) try {
  if (!IsOpen() || !entries || destDir == nullptr) return false;
  if (index < 0 || index >= GetResourceCount() ||
      static_cast<std::size_t>(index) >= entries->size()) {
    return false;
  }
  PackageFile package(path, known->seen);
  // One resource a call: listing its directory for a killed run's files would cost more than
  // the file.
  const tzk::extract::Settings settings =
      SettingsFor(destDir, flat, destName, extractFollowsLinks, /*sweepLeftovers=*/false);
  tzk::extract::Run run(package.source(), settings);
  const tzk::Entry entry = tzk::face::ToEntry((*entries)[static_cast<std::size_t>(index)]);
  const tzk::Result<void> done = run.One(entry, std::int64_t{entry.offset} + entry.size);
  if (!done) tzk::lines::SayExtract(done.error());
  return static_cast<bool>(done);
} catch (const std::bad_alloc&) {
  tzk::lines::SayNoMemory(path ? path->c_str() : "");
  return false;
}

bool OstraneTzk::ExtractMatching(const char* pattern, const char* destDir, bool flat,
                                 const char* destName, bool all) {
  extractFailedCount = 0;
  if (!IsOpen() || !entries || pattern == nullptr || destDir == nullptr) return false;
  // What is known of the run should memory run out on the way (each resource that cannot have
  // it fails alone, with its line): every match not known to be extracted counts as failed.
  int matched = 0;
  int started = 0;
  int finished = 0;  // told of, extracted or failed
  int failed = 0;
  try {
    std::vector<tzk::Entry> matches;
    tzk::extract::NameMatcher matcher(pattern);
    for (const TzkEntry& entry : *entries) {
      if (!matcher.Matches(entry.name)) continue;
      matches.push_back(tzk::face::ToEntry(entry));
      ++matched;
      if (!all) break;
    }
    std::vector<const tzk::Entry*> list;
    list.reserve(matches.size());
    for (const tzk::Entry& match : matches) list.push_back(&match);
    tzk::extract::Settings settings =
        SettingsFor(destDir, flat, destName, extractFollowsLinks, /*sweepLeftovers=*/true);
    settings.starting = [&](const tzk::Entry& entry) {
      ++started;
      tzk::lines::SayExtracting(tzk::platform::Escaped(entry.name));
    };
    // Each failure says its own line; the count is for callers that must know.
    settings.warning = [&](const tzk::Error& error) {
      if (error.code != ErrorCode::kOverwrites) ++failed;
      tzk::lines::SayExtract(error);
    };
    settings.progress = [this, &finished](const tzk::Progress& done) {
      ++finished;
      if (progress) {
        progress(
            TzkProgress{done.resourcesDone, done.resourcesTotal, done.bytesDone, done.bytesTotal});
      }
      return true;
    };
    PackageFile package(path, known->seen);
    const tzk::Result<tzk::ExtractResult> result =
        tzk::extract::Each(package.source(), list, settings);
    // Cancelled: what was not tried counts as failed, without a line for each.
    extractFailedCount = failed + (result ? 0 : static_cast<int>(list.size()) - started);
  } catch (const std::bad_alloc&) {
    tzk::lines::SayNoMemory(path ? path->c_str() : "");
    extractFailedCount = matched - (finished - failed);
  }
  return true;
}
