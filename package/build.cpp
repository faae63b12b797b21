// Building a package from a directory tree.
//
// One pass: the walk appends each file's bytes as it meets them, the directory grows in memory
// and is written at the end with the trailer. Small files are read into one buffer and written
// together, large ones copied by the system; either way the bytes land in the order of the walk.
// The package is staged beside its path and takes the path only once it is whole, so a build that
// fails leaves an earlier package as it was. The source directory is listed before anything is
// created: a source that cannot be read is a failed build, never an empty package over a full one.
#include <algorithm>
#include <string>
#include <vector>

#include "package/face_entries.h"
#include "package/format.h"
#include "package/ostrane_tzk.h"
#include "package/progress.h"
#include "platform/fs.h"
#include "platform/output.h"
#include "platform/staged_file.h"

using tzk::platform::Print;

namespace {

constexpr const char* kCannotCreate = "Tzk: BuildTzk: Could not open package file: %s\n";
constexpr const char* kSourceUnreadable =
    "Tzk: BuildTzk: Error: Source directory cannot be read: %s\n";
constexpr const char* kDirectoryLeftOut =
    "Tzk: BuildTzk: Warning: Directory cannot be read, left out: %s\n";
constexpr const char* kCannotOpenResource =
    "Tzk: BuildTzk: Warning: Could not open resource file: %s\n";
constexpr const char* kNotRegular = "Tzk: BuildTzk: Warning: Not a regular file, left out: %s\n";
constexpr const char* kInexactName =
    "Tzk: BuildTzk: Warning: Name has no exact form in the system code page, left out: %s\n";
constexpr const char* kTooLarge =
    "Tzk: BuildTzk: Warning: File too large for a package, left out: %s\n";
constexpr const char* kReadError = "Tzk: BuildTzk: Error reading resource file: %s\n";
constexpr const char* kWriteError = "Tzk: BuildTzk: Error writing package file: %s\n";

bool Contains(const std::vector<tzk::platform::FileId>& ids, const tzk::platform::FileId& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Files up to this size are read into one buffer and reach the package together, one write for
// many of them; larger ones are copied by the system straight into the package.
constexpr std::int64_t kGatheredFile = 64 << 10;
constexpr std::size_t kGatherBuffer = 1 << 20;

}  // namespace

struct OstraneTzk::BuildState {
  std::string root;
  std::string packagePath;
  tzk::platform::StagedFile staged;
  tzk::platform::File* package = nullptr;       // the staged file
  std::vector<tzk::platform::FileId> excluded;  // the package being written, the one it replaces
  std::vector<tzk::platform::FileId> openDirs;  // the directories on the walk's current path
  std::vector<TzkEntry> built;
  std::int64_t position = 0;   // where the next resource's data starts
  std::vector<char> gathered;  // data of small files that follows what the package holds so far
  int leftOut = 0;
  tzk::progress::Reporter* progress = nullptr;

  // Writes the gathered data to the package.
  bool WriteGathered() {
    if (gathered.empty()) return true;
    const bool ok = package->Write(gathered.data(), gathered.size());
    gathered.clear();
    return ok;
  }
};

bool OstraneTzk::BuildTzk(const char* packagePath, const char* sourceDir) {
  Close();
  leftOutCount = 0;
  if (packagePath == nullptr) {
    Print(kCannotCreate, "");
    return false;
  }
  // An empty name would list "/", the whole file system, or the root of the current drive.
  if (sourceDir == nullptr || *sourceDir == '\0') {
    Print(kSourceUnreadable, "");
    return false;
  }

  BuildState state;
  state.root = tzk::platform::ResolveDriveRelative(sourceDir);
  state.packagePath = packagePath;
  // A mistyped source, a file named as one or a directory the user may not list: whatever the
  // reason, a package built from it would hold nothing, and it would replace the user's package.
  std::vector<tzk::platform::DirEntry> top;
  if (!tzk::platform::ListDirectory(state.root + "/", &top)) {
    Print(kSourceUnreadable, sourceDir);
    return false;
  }
  tzk::progress::Reporter reporter(progress);
  state.progress = &reporter;
  if (reporter.enabled()) {
    int files = 0;
    std::int64_t bytes = 0;
    tzk::progress::CountTree(state.root, &files, &bytes);
    reporter.SetTotals(files, bytes);
  }

  if (!state.staged.Create(state.packagePath)) {
    Print(kCannotCreate, packagePath);
    return false;
  }
  state.package = &state.staged.file();
  tzk::platform::FileId existing;
  const bool replacing = state.staged.Replaces(&existing);
  if (replacing) state.excluded.push_back(existing);

  state.gathered.reserve(kGatherBuffer);
  // From here on every failure has printed its one line once `reported` is set.
  bool reported = false;
  tzk::platform::FileId own;
  bool ok = state.package->Id(&own);
  if (ok) {
    state.excluded.push_back(own);
    tzk::platform::FileId rootId;
    if (tzk::platform::GetFileId(state.root, &rootId)) state.openDirs.push_back(rootId);
    ok = AddDirectory(state, "", top);
    reported = !ok;
  }
  TzkTrailer written;
  written.resourceCount = static_cast<std::int32_t>(state.built.size());
  written.directoryOffset = static_cast<std::int32_t>(state.position);
  written.status = 0;
  // An earlier package is only replaced by one that has reached the disk.
  ok = ok && state.WriteGathered() &&
       tzk::format::WriteDirectory(*state.package, tzk::face::ToEntries(state.built),
                                   tzk::face::ToFormat(written)) &&
       state.staged.Commit(/*sync=*/replacing);
  if (!ok) {
    if (!reported) Print(kWriteError, packagePath);
    leftOutCount = state.leftOut;
    return false;
  }

  leftOutCount = state.leftOut;
  trailer = written;
  if (!state.built.empty()) entries = std::move(state.built);
  if (entries) names.Build(*entries);
  return true;
}

bool OstraneTzk::AddDirectory(BuildState& state, const std::string& relDir,
                              const std::vector<tzk::platform::DirEntry>& listing) {
  for (const tzk::platform::DirEntry& entry : listing) {
    if (entry.kind == tzk::platform::EntryKind::kDirectory) {
      const std::string sub = relDir.empty() ? entry.name : relDir + "/" + entry.name;
      tzk::platform::FileId id;
      const bool known = tzk::platform::GetFileId(state.root + "/" + sub, &id);
      if (known && Contains(state.openDirs, id)) continue;  // a link back up the path: a cycle
      std::vector<tzk::platform::DirEntry> subListing;
      if (!known || !tzk::platform::ListDirectory(state.root + "/" + sub, &subListing)) {
        // Not searchable, not listable, or a path longer than the system takes: its files are
        // lost to the package, and the user hears which directory they were in.
        Print(kDirectoryLeftOut, (state.root + "/" + relDir + "/" + entry.name).c_str());
        ++state.leftOut;
        continue;
      }
      state.openDirs.push_back(id);
      const bool ok = AddDirectory(state, sub, subListing);
      state.openDirs.pop_back();
      if (!ok) return false;
      continue;
    }
    if (entry.kind == tzk::platform::EntryKind::kInexact) {
      // Opened under its look-alike name, it would be another file, or one outside the tree.
      Print(kInexactName, (state.root + "/" + relDir + "/" + entry.name).c_str());
      ++state.leftOut;
      continue;
    }
    if (entry.kind == tzk::platform::EntryKind::kOther) {
      // Reading a FIFO would wait for a writer; devices and sockets hold no resource.
      Print(kNotRegular, (state.root + "/" + relDir + "/" + entry.name).c_str());
      ++state.leftOut;
      continue;
    }
    if (!AddFile(state, relDir, entry.name)) return false;
  }
  return true;
}

bool OstraneTzk::AddFile(BuildState& state, const std::string& relDir, const std::string& name) {
  const std::string fullPath = state.root + "/" + relDir + "/" + name;
  tzk::platform::File file;
  if (!file.Open(fullPath, tzk::platform::File::Mode::kRead)) {
    Print(kCannotOpenResource, fullPath.c_str());
    ++state.leftOut;
    return true;
  }
  tzk::platform::FileId id;
  std::int64_t size = 0;
  if (!file.Id(&id) || !file.Size(&size)) {
    Print(kReadError, fullPath.c_str());
    return false;
  }
  if (Contains(state.excluded, id)) return true;  // the package itself
  if (size > tzk::format::kMaxOffset - state.position) {
    Print(kTooLarge, fullPath.c_str());
    ++state.leftOut;
    return true;
  }
  const std::size_t gatheredBefore = state.gathered.size();
  const bool gather = size <= kGatheredFile;
  if (!gather || gatheredBefore + static_cast<std::size_t>(size) > kGatherBuffer) {
    // The data before this file's goes first, so that the package keeps the order of the walk.
    if (!state.WriteGathered()) {
      Print(kWriteError, state.packagePath.c_str());
      return false;
    }
  }
  tzk::platform::CopyResult copied = tzk::platform::CopyResult::kOk;
  if (gather) {
    const std::size_t at = state.gathered.size();
    state.gathered.resize(at + static_cast<std::size_t>(size));
    if (size > 0 && !file.Read(state.gathered.data() + at, static_cast<std::size_t>(size))) {
      copied = tzk::platform::CopyResult::kReadFailed;
    }
  } else {
    copied = tzk::platform::CopyRange(file, 0, size, *state.package);
  }
  switch (copied) {
    case tzk::platform::CopyResult::kOk:
      break;
    case tzk::platform::CopyResult::kReadFailed:
      Print(kReadError, fullPath.c_str());
      return false;
    case tzk::platform::CopyResult::kWriteFailed:
      Print(kWriteError, state.packagePath.c_str());
      return false;
  }
  if (!file.Close()) {
    Print(kReadError, fullPath.c_str());
    return false;
  }
  TzkEntry added;
  added.name = relDir.empty() ? name : relDir + "/" + name;
  added.offset = static_cast<std::int32_t>(state.position);
  added.size = static_cast<std::int32_t>(size);
  state.built.push_back(std::move(added));
  state.position += size;
  state.progress->Done(size);
  return true;
}
