// Building a package from a directory tree.
//
// One pass: the walk appends each file's bytes as it meets them, the directory grows in memory
// and is written at the end with the trailer. Small files are read into one buffer and written
// together, large ones copied by the system; either way the bytes land in the order of the walk.
// The package is staged beside its path and takes the path only once it is whole, so a build that
// fails leaves an earlier package as it was. The source directory is listed before anything is
// created: a source that cannot be read is a failed build, never an empty package over a full one.
#include "build/build.h"

#include <tzk/build.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "build/read_ahead.h"
#include "build/tree_walk.h"
#include "common/error_from.h"
#include "common/path_name.h"
#include "common/progress.h"
#include "format/format.h"
#include "format/glob.h"
#include "format/names.h"
#include "platform/buffered.h"
#include "platform/fs.h"
#include "platform/pool.h"
#include "platform/staged_file.h"

namespace tzk {

namespace {

// Files up to this size are read into one buffer and reach the package together, one write for
// many of them; larger ones are copied by the system straight into the package.
constexpr std::int64_t kGatheredFile = 64 << 10;
constexpr std::size_t kGatherBuffer = 1 << 20;
static_assert(kGatheredFile <= std::int64_t{kGatherBuffer}, "a gathered file fits in the buffer");
// The threads that read ahead on the default jobs: one a core, at most this many. The one writer
// is what a build waits for once four read for it; more threads only add switching between
// them, which costs most where other work shares the cores. On two cores or fewer the writer and
// its readers take turns on the same cores, and one job does as well or better: none read ahead.
constexpr int kMostDefaultJobs = 4;
constexpr int kFewestCoresToReadAhead = 3;

bool Contains(const std::vector<platform::FileId>& ids, const platform::FileId& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// What a build holds while it walks the tree; the walk hands it each file and each thing left
// out.
class Builder : public walk::Visitor {
 public:
  Builder(const std::string& packagePath, const BuildOptions& options, std::int64_t limit)
      : progress(options.progress), packagePath_(packagePath), options_(options), limit_(limit) {
    if (!options.excludes.empty()) excludes.emplace(NameFilter{{}, options.excludes});
    excludedBy.assign(options.excludes.size(), 0);
  }

  bool File(const std::string& relDir, const std::string& name, const walk::Place& place) override;
  void LeftOut(const Error& why) override {
    if (ahead != nullptr) return ahead->LeftOut(why);
    ++leftOut;
    Warn(why);
  }
  void Excluded(const walk::Exclusion& what) override {
    if (ahead != nullptr) return ahead->Excluded(what);
    Exclude(what);
  }
  // With files read ahead: takes the oldest thing waiting, as File and LeftOut would have taken
  // it on one thread. False when the build is to stop.
  bool TakeNext();
  int jobs() const {
    if (options_.jobs > 0) return options_.jobs;
    const int cores = platform::JobsFor(0);
    return cores < kFewestCoresToReadAhead ? 1 : std::min(cores, kMostDefaultJobs);
  }
  Error WriteError() const {
    return ErrorFrom(ErrorCode::kWriteError, Subject::kPackage, packagePath_);
  }
  walk::Options walkOptions() const {
    return {options_.select, options_.followLinks, excludes ? &*excludes : nullptr};
  }

  std::string root;
  platform::StagedFile staged;
  platform::File* package = nullptr;  // the staged file
  // Into the package: gathers the data of small files, then the directory, behind what the
  // package holds so far.
  std::optional<platform::BufferedWriter> out;
  std::vector<platform::FileId> excluded;  // the package being written, the one it replaces
  std::vector<Entry> built;
  std::int64_t position = 0;  // where the next resource's data starts
  int leftOut = 0;
  int leftOutWhenFull = 0;               // the files that did not fit in what was left
  std::optional<glob::Filter> excludes;  // options_.excludes, read once
  int excludedFiles = 0;
  int excludedFolders = 0;
  std::vector<int> excludedBy;
  progress::Tracker progress;
  std::optional<Error> failure;       // what stopped the walk
  build::ReadAhead* ahead = nullptr;  // with several jobs

 private:
  bool Fail(Error error) {
    failure = std::move(error);
    return false;
  }
  void Warn(const Error& why) const {
    if (options_.warning) options_.warning(why);
  }
  void Exclude(const walk::Exclusion& what) {
    ++(what.folder ? excludedFolders : excludedFiles);
    ++excludedBy[what.by];
    if (options_.excluded) options_.excluded(what.name, what.folder, what.by);
  }
  // Whether the file at `fullPath`, of `size` bytes, to be named `relDir`/`name`, goes into the
  // package: its data and its directory record, with the data and records of every file packed
  // so far and the trailer, must end within the limit. Warns and counts when it does not; a
  // file that does not fit leaves room for smaller ones after it.
  bool Fits(const std::string& fullPath, const std::string& relDir, const std::string& name,
            std::int64_t size);
  // Warns of what a name packed as `name` will do when extracted elsewhere.
  void WarnOfName(const std::string& fullPath, const std::string& name) const;
  // Copies the `size` bytes of `file` to the package, gathered or not.
  bool Copy(platform::File& file, std::int64_t size, const std::string& fullPath);
  // A file read ahead, from where its bytes are known to fit.
  bool Take(build::AheadItem& item);
  // Puts the file of `size` bytes just copied into the directory, and tells of it.
  bool Added(const std::string& relDir, const std::string& name, const std::string& fullPath,
             std::int64_t size);

  const std::string& packagePath_;
  const BuildOptions& options_;
  const std::int64_t limit_;  // where the package, trailer included, must end
  std::int64_t records_ = 0;  // the bytes of the directory records of the files packed so far
};

bool Builder::Fits(const std::string& fullPath, const std::string& relDir, const std::string& name,
                   std::int64_t size) {
  const auto nameSize =
      static_cast<std::int64_t>(relDir.empty() ? name.size() : relDir.size() + 1 + name.size());
  // Besides its data, the least a package holding the file holds: its record and the trailer.
  const std::int64_t around = format::kRecordFixedSize + nameSize + format::kTrailerSize;
  if (format::DataInside(position + records_ + around, size, limit_)) {
    records_ += format::kRecordFixedSize + nameSize;
    return true;
  }
  ++leftOut;
  if (!format::DataInside(around, size, limit_)) {
    Warn(MakeError(ErrorCode::kTooLarge, Subject::kResourceFile, fullPath));
  } else {
    ++leftOutWhenFull;
    Warn(MakeError(ErrorCode::kFull, Subject::kResourceFile, fullPath));
  }
  return false;
}

void Builder::WarnOfName(const std::string& fullPath, const std::string& name) const {
  if (!names::IsSafe(name, names::Rules::kWindows)) {
    Warn(MakeError(ErrorCode::kNotPortable, Subject::kResourceFile, fullPath, name));
  }
  if (names::HoldsBackslash(name)) {
    Warn(MakeError(ErrorCode::kBackslash, Subject::kResourceFile, fullPath, name));
  }
}

bool Builder::File(const std::string& relDir, const std::string& name, const walk::Place& place) {
  const std::string fullPath = root + "/" + relDir + "/" + name;
  if (ahead != nullptr) {
    if (failure) return false;
    ahead->File(relDir, name, fullPath, place);
    while (ahead->Full()) {
      if (!TakeNext()) return false;
    }
    return true;
  }
  platform::File file;
  if (!place.Open(&file)) {
    LeftOut(ErrorFrom(ErrorCode::kOpenError, Subject::kResourceFile, fullPath));
    return true;
  }
  platform::FileId id;
  std::int64_t size = 0;
  if (!file.Id(&id) || !file.SizeAtOpen(&size)) {
    return Fail(ErrorFrom(ErrorCode::kReadError, Subject::kResourceFile, fullPath));
  }
  if (Contains(excluded, id)) return true;  // the package itself
  if (!Fits(fullPath, relDir, name, size)) return true;
  if (!Copy(file, size, fullPath)) return false;
  if (!file.Close())
    return Fail(ErrorFrom(ErrorCode::kReadError, Subject::kResourceFile, fullPath));
  return Added(relDir, name, fullPath, size);
}

bool Builder::TakeNext() {
  build::AheadItem& item = ahead->Front();
  bool going = true;
  if (item.leftOut) {
    ++leftOut;
    Warn(*item.leftOut);
  } else if (item.excluded) {
    Exclude(*item.excluded);
  } else {
    going = Take(item);
  }
  ahead->Pop();
  return going;
}

bool Builder::Take(build::AheadItem& item) {
  if (item.openError) {
    ++leftOut;
    Warn(*item.openError);
    return true;
  }
  if (item.statError) return Fail(*item.statError);
  if (Contains(excluded, item.id)) return true;  // the package itself
  if (!Fits(item.fullPath, item.relDir, item.name, item.size)) return true;
  if (!item.read) {
    if (!Copy(item.file, item.size, item.fullPath)) return false;
    if (!item.file.Close())
      return Fail(ErrorFrom(ErrorCode::kReadError, Subject::kResourceFile, item.fullPath));
  } else {
    if (item.readError) return Fail(*item.readError);
    if (!out->Write(item.data)) return Fail(WriteError());
    if (item.closeError) return Fail(*item.closeError);
  }
  return Added(item.relDir, item.name, item.fullPath, item.size);
}

bool Builder::Added(const std::string& relDir, const std::string& name, const std::string& fullPath,
                    std::int64_t size) {
  Entry added;
  added.name = relDir.empty() ? name : relDir + "/" + name;
  added.offset = static_cast<std::uint32_t>(position);
  added.size = static_cast<std::uint32_t>(size);
  WarnOfName(fullPath, added.name.str());
  if (options_.packed) options_.packed(added);
  built.push_back(std::move(added));
  position += size;
  if (!progress.Done(size))
    return Fail(MakeError(ErrorCode::kCancelled, Subject::kPackage, packagePath_));
  return true;
}

bool Builder::Copy(platform::File& file, std::int64_t size, const std::string& fullPath) {
  platform::CopyResult copied = platform::CopyResult::kOk;
  if (size <= kGatheredFile) {
    copied = out->Append(file, 0, size);
  } else if (!out->Flush()) {
    // The data before this file's goes first, so that the package keeps the order of the walk.
    copied = platform::CopyResult::kWriteFailed;
  } else {
    copied = platform::CopyRange(file, 0, size, *package);
  }
  switch (copied) {
    case platform::CopyResult::kOk:
      return true;
    case platform::CopyResult::kReadFailed:
      return Fail(ErrorFrom(ErrorCode::kReadError, Subject::kResourceFile, fullPath));
    case platform::CopyResult::kWriteFailed:
      return Fail(WriteError());
  }
  return true;
}

// Walks the tree into `builder.package`, from its start on, and writes the directory and trailer
// after the data: every byte is written once, in order, so the package can go to a pipe.
Result<void> Fill(Builder& builder, const walk::Tree& tree) {
  builder.out.emplace(*builder.package, kGatherBuffer);
  std::optional<build::ReadAhead> ahead;
  if (builder.jobs() > 1) {
    ahead.emplace(builder.jobs(), kGatheredFile, builder.excluded);
    builder.ahead = &*ahead;
  }
  const bool walked = walk::Walk(tree, builder, builder.walkOptions());
  while (walked && ahead && !ahead->Empty()) {
    if (!builder.TakeNext()) break;
  }
  builder.ahead = nullptr;
  if (builder.failure) return *builder.failure;
  format::Trailer written;
  written.resourceCount = static_cast<std::int32_t>(builder.built.size());
  written.directoryOffset = static_cast<std::int32_t>(builder.position);
  if (!format::WriteDirectory(*builder.out, builder.built, written) || !builder.out->Flush()) {
    return builder.WriteError();
  }
  return {};
}

BuildResult Finished(Builder& builder) {
  BuildResult result;
  result.entries = std::move(builder.built);
  result.leftOut = builder.leftOut;
  result.leftOutWhenFull = builder.leftOutWhenFull;
  result.excludedFiles = builder.excludedFiles;
  result.excludedFolders = builder.excludedFolders;
  result.excludedBy = std::move(builder.excludedBy);
  return result;
}

// Walks the tree into the staged package and makes it whole at its path.
Result<BuildResult> Pack(Builder& builder, const walk::Tree& tree) {
  builder.package = &builder.staged.file();
  platform::FileId existing;
  const bool replacing = builder.staged.Replaces(&existing);
  if (replacing) builder.excluded.push_back(existing);
  platform::FileId own;
  if (!builder.package->Id(&own)) return builder.WriteError();
  builder.excluded.push_back(own);
  Result<void> filled = Fill(builder, tree);
  if (!filled) return filled.error();
  // An earlier package is only replaced by one that has reached the disk.
  if (!builder.staged.Commit(/*sync=*/replacing)) return builder.WriteError();
  return Finished(builder);
}

// Walks the tree straight into standard output. A file standing there, which a tree being packed
// may hold (`tzk build - assets > assets/game.tzk`), is left out as the package itself is.
Result<BuildResult> PackToStandardOutput(Builder& builder, const walk::Tree& tree) {
  platform::File out;
  if (!out.OpenStandardOutput()) {
    return ErrorFrom(ErrorCode::kOpenError, Subject::kPackage, build::kStandardOutput);
  }
  platform::FileId own;
  if (out.Id(&own)) builder.excluded.push_back(own);  // a pipe or a console may have none
  builder.package = &out;
  Result<void> filled = Fill(builder, tree);
  if (!filled) return filled.error();
  if (!out.Close()) return builder.WriteError();
  return Finished(builder);
}

// The source directory, open and listed before anything is created: a source that cannot be
// read is a failed build, never an empty package. Then the totals, when progress is asked for.
Result<walk::Tree> OpenSource(Builder& builder, const std::string& sourceDir) {
  // An empty name would list "/", the whole file system, or the root of the current drive.
  if (sourceDir.empty()) return MakeError(ErrorCode::kNotFound, Subject::kSourceDirectory, "");
  builder.root = platform::ResolveDriveRelative(sourceDir);
  // A mistyped source, a file named as one or a directory the user may not list: whatever the
  // reason, a package built from it would hold nothing, and it would replace the user's package.
  walk::Tree tree;
  if (!walk::OpenTree(builder.root, &tree)) {
    return ErrorFrom(ErrorCode::kReadError, Subject::kSourceDirectory, sourceDir);
  }
  if (builder.progress.enabled()) {
    const walk::Totals totals = walk::Count(tree, builder.walkOptions());
    builder.progress.SetTotals(totals.files, totals.bytes);
  }
  return tree;
}

}  // namespace

namespace build {

// Memory that cannot be had fails the build as any other failure does: the staged package goes
// with the Builder, and an earlier one stays as it was.
Result<BuildResult> BuildAt(const std::string& packagePath, const std::string& sourceDir,
                            const BuildOptions& options, std::int64_t limit) try {
  Builder builder(packagePath, options, limit);
  Result<walk::Tree> tree = OpenSource(builder, sourceDir);
  if (!tree) return tree.error();
  if (!builder.staged.Create(packagePath)) {
    return ErrorFrom(ErrorCode::kOpenError, Subject::kPackage, packagePath);
  }
  return Pack(builder, tree.value());
} catch (const std::bad_alloc&) {
  return NoMemory(Subject::kPackage, packagePath);
}

Result<BuildResult> BuildToStandardOutput(const std::string& sourceDir, const BuildOptions& options,
                                          std::int64_t limit) try {
  const std::string name = kStandardOutput;
  Builder builder(name, options, limit);
  Result<walk::Tree> tree = OpenSource(builder, sourceDir);
  if (!tree) return tree.error();
  return PackToStandardOutput(builder, tree.value());
} catch (const std::bad_alloc&) {
  return NoMemory(Subject::kPackage, kStandardOutput);
}

}  // namespace build

Result<BuildResult> Build(const std::filesystem::path& package,
                          const std::filesystem::path& sourceDir, const BuildOptions& options) try {
  Result<std::string> packageName = NameFor(package, Subject::kPackage);
  if (!packageName) return packageName.error();
  Result<std::string> sourceName = NameFor(sourceDir, Subject::kSourceDirectory);
  if (!sourceName) return sourceName.error();
  return build::BuildAt(packageName.value(), sourceName.value(), options);
} catch (const std::bad_alloc&) {
  return NoMemory(Subject::kPackage, {});
}

}  // namespace tzk
