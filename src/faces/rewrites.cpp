#include "package/rewrite_face.h"

#include <tzk/platform/output.h>

#include "package/lines.h"
#include "package/messages.h"

namespace tzk::rewrite::face {

namespace {

// What a line names: the file, the resource, or the resource where there is one.
enum class Names { kPath, kName, kNameOrPath };

struct Line {
  ErrorCode step;
  Subject subject;  // kNone: whichever
  const char* format;
  Names names;
};

// Every line the rewrites print, by the step that failed and the file it concerns.
constexpr Line kLines[] = {
    {ErrorCode::kSameFile, Subject::kNone, messages::kBothReadAndWritten, Names::kPath},
    {ErrorCode::kNoFile, Subject::kNone,
     "TZK: Package was built, not opened: no file to rewrite: %s\n", Names::kNameOrPath},
    {ErrorCode::kChanged, Subject::kResourceFile,
     "TZK: Resource file is no longer the one found, nothing was changed: %s\n", Names::kPath},
    {ErrorCode::kChanged, Subject::kNone, messages::kPackageChanged, Names::kPath},
    {ErrorCode::kReadOnly, Subject::kNone,
     "TZK: The package file is read-only, nothing was changed: %s\n", Names::kPath},
    {ErrorCode::kInTheWay, Subject::kNone,
     "TZK: A temporary file from another run is in the way, nothing was changed: %s\n",
     Names::kPath},
    {ErrorCode::kMoveBackFailed, Subject::kNone,
     "TZK: Error: the package could not be moved back, it is kept whole as: %s\n", Names::kPath},
    {ErrorCode::kNotRemoved, Subject::kNone, "TZK: Warning: Could not delete temporary file: %s\n",
     Names::kPath},
    {ErrorCode::kTooLarge, Subject::kNone, "TZK: Package would grow past its 2 GiB limit: %s\n",
     Names::kPath},
    {ErrorCode::kLink, Subject::kPackage,
     "TZK: The package is a link, which a patch does not write through, nothing was changed: "
     "%s\n",
     Names::kPath},
    {ErrorCode::kLocked, Subject::kNone,
     "TZK: Another run is patching the package, nothing was changed: %s\n", Names::kPath},
    {ErrorCode::kDeadBytes, Subject::kNone,
     "TZK: Note: A patch would leave more dead bytes than live data, the package is written "
     "anew in full: %s\n",
     Names::kPath},
    {ErrorCode::kFull, Subject::kNone,
     "TZK: Note: A patch would take the package past its 2 GiB limit, it is written anew in "
     "full: %s\n",
     Names::kPath},
    {ErrorCode::kOutOfRange, Subject::kNone, messages::kDataOutside, Names::kName},
    {ErrorCode::kNotAPackage, Subject::kNone, messages::kInvalidPackage, Names::kPath},
    {ErrorCode::kNoMemory, Subject::kNone, messages::kNoMemoryForRewrite, Names::kPath},
    {ErrorCode::kOpenError, Subject::kPackage, "TZK: Error opening source package file: %s\n",
     Names::kPath},
    {ErrorCode::kOpenError, Subject::kTemporary, "TZK: Error opening source package file: %s\n",
     Names::kPath},
    {ErrorCode::kOpenError, Subject::kTarget, "TZK: Error opening target package file: %s\n",
     Names::kPath},
    {ErrorCode::kOpenError, Subject::kBackup, "TZK: Error opening backup file: %s\n", Names::kPath},
    {ErrorCode::kOpenError, Subject::kResourceFile,
     "TZK: Warning: Could not find resource file: %s\n", Names::kPath},
    {ErrorCode::kReadError, Subject::kPackage, "TZK: Error reading source package file: %s\n",
     Names::kPath},
    {ErrorCode::kReadError, Subject::kTemporary, "TZK: Error reading source package file: %s\n",
     Names::kPath},
    {ErrorCode::kReadError, Subject::kBackup, "TZK: Error reading backup file: %s\n", Names::kPath},
    {ErrorCode::kReadError, Subject::kResourceFile, "TZK: Error reading resource file: %s\n",
     Names::kPath},
    {ErrorCode::kWriteError, Subject::kBackup, "TZK: Error writing backup file: %s\n",
     Names::kPath},
};
// Whatever else kept a new package from being written.
constexpr Line kNotWritten = {ErrorCode::kWriteError, Subject::kTarget,
                              "TZK: Error writing target package file: %s\n", Names::kPath};

const Line& LineFor(const Failure& failure) {
  for (const Line& line : kLines) {
    if (line.step == failure.error.step &&
        (line.subject == Subject::kNone || line.subject == failure.error.subject)) {
      return line;
    }
  }
  return kNotWritten;
}

}  // namespace

void Print(const Failure& failure) {
  const Line& line = LineFor(failure);
  const Error& error = failure.error;
  const bool byName =
      line.names == Names::kName || (line.names == Names::kNameOrPath && !error.name.empty());
  platform::Print(line.format, platform::Escaped(byName ? error.name : error.path).c_str());
}

Source SourceOf(const std::string& path, const PackageFileSeen& seen,
                const std::vector<Entry>& entries, const TzkTrailer& trailer) {
  Source source;
  source.path = path;
  source.seen = FileSeen{platform::FileId{seen.volume, seen.index}, seen.size};
  source.entries = &entries;
  source.trailer = format::Trailer{trailer.resourceCount, trailer.directoryOffset, trailer.status};
  return source;
}

Hooks HooksOf(const TzkProgressCallback& progress) {
  Hooks hooks;
  if (progress) {
    hooks.progress = [&progress](const Progress& now) {
      progress(TzkProgress{now.resourcesDone, now.resourcesTotal, now.bytesDone, now.bytesTotal});
      return true;
    };
  }
  hooks.warning = [](const Failure& failure) { Print(failure); };
  return hooks;
}

void Take(const Rewritten& done, std::vector<TzkEntry>* entries, TzkTrailer* trailer,
          PackageFileSeen* seen) {
  for (std::size_t i = 0; i < entries->size(); ++i) {
    (*entries)[i].offset = static_cast<std::int32_t>(done.entries[i].offset);
    (*entries)[i].size = static_cast<std::int32_t>(done.entries[i].size);
  }
  trailer->directoryOffset = done.directoryOffset;
  *seen = PackageFileSeen{done.seen.id.volume, done.seen.id.index, done.seen.size};
}

}  // namespace tzk::rewrite::face

void tzk::lines::SayRewrite(const Error& error) { rewrite::face::Print(rewrite::Failure{error}); }
