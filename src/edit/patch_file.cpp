// Replacing in place by a patch (patch_file.h): planning where everything goes, the checks before
// the package is touched, the backup, and the three flushed steps.
#include "edit/patch_file.h"

#include <tzk/platform/cancel.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/error_from.h"
#include "common/file_identity.h"
#include "edit/data_copy.h"
#include "edit/plan.h"
#include "platform/buffered.h"
#include "platform/staged_file.h"

namespace tzk::rewrite {

namespace {

// The size of the blocks a write that must land whole stays within.
constexpr std::int64_t kBlock = 512;

// Where a patch puts everything, and the replacement files, open and measured.
struct Layout {
  NameArena names;                    // what the names of `entries` borrow
  std::vector<Entry> entries;         // the new directory
  std::vector<std::size_t> replaced;  // the entries replaced, in directory order
  std::vector<platform::File> files;  // their replacement files, in that order (closed: made)
  std::vector<std::string> paths;     // and those files' paths (made: the resource's name)
  std::vector<const Contents*> made;  // the contents made as they are written, or null
  std::int64_t end = 0;               // the package's size now, where the new data begins
  std::int64_t directoryOffset = 0;   // the new directory's
  std::int64_t size = 0;              // the new package's
};

// The package's files and the ones given: none written while it is read, no two outputs one.
Result<void> CheckFiles(const Source& source, const PatchRequest& request) {
  const std::vector<Named> read = {{source.path, Subject::kPackage}};
  std::vector<Named> written;
  if (request.backup) written.push_back({*request.backup, Subject::kBackup});
  Result<void> overlaps = CheckOverlaps(read, written);
  if (!overlaps) return overlaps;
  std::vector<Named> inputs;
  for (const Taking& taking : request.taking) {
    if (request.made.Of(taking.file) == nullptr) {
      inputs.push_back({*taking.file, Subject::kResourceFile});
    }
  }
  written.push_back({source.path, Subject::kPackage});
  return CheckNotWritten(inputs, written);
}

// Opens and measures each replacement file; the new data lies after the package's end, each
// resource's after the one before. Every entry must lie inside the package, as a full rewrite
// requires.
Result<void> PlanData(const Source& source, const PatchRequest& request, Layout* layout) {
  layout->end = source.seen.size;
  CopyEntries(*source.entries, &layout->entries, &layout->names);
  std::int64_t position = layout->end;
  auto next = request.taking.begin();
  for (std::size_t i = 0; i < layout->entries.size(); ++i) {
    Entry& entry = layout->entries[i];
    if (!format::DataInside(entry.offset, entry.size, source.seen.size)) {
      return MakeError(ErrorCode::kOutOfRange, Subject::kPackage, source.path, entry.name.str());
    }
    if (next == request.taking.end() || next->entry != i) continue;
    const std::string* file = (next++)->file;
    platform::File opened;
    std::int64_t size = 0;
    const Contents* made = request.made.Of(file);
    if (made != nullptr) {
      size = made->size;
    } else if (!opened.Open(*file, platform::File::Mode::kRead)) {
      return ErrorFrom(ErrorCode::kOpenError, Subject::kResourceFile, *file);
    } else if (!opened.Size(&size)) {
      return ErrorFrom(ErrorCode::kReadError, Subject::kResourceFile, *file);
    }
    layout->replaced.push_back(i);
    layout->files.push_back(std::move(opened));
    layout->paths.push_back(made != nullptr ? entry.name.str() : *file);
    layout->made.push_back(made);
    // Past the 2 GiB the numbers no longer fit a record: the limit check below refuses them.
    entry.offset = static_cast<std::uint32_t>(position);
    entry.size = static_cast<std::uint32_t>(size);
    position += size;
  }
  // The trailer must not cross a block boundary: the padding goes before the directory, which
  // then still ends where the trailer begins.
  const std::int64_t records = format::RecordsEnd(layout->entries, 0);
  std::int64_t pad = 0;
  while ((position + pad + records) / kBlock != (position + pad + records + 8) / kBlock) ++pad;
  layout->directoryOffset = position + pad;
  layout->size = layout->directoryOffset + records + format::kTrailerSize;
  return {};
}

// Why a patch would not do, kOther when it would.
ErrorCode Unpatchable(const Layout& layout, const PatchRequest& request) {
  if (layout.directoryOffset > request.limit) return ErrorCode::kFull;
  const std::int64_t dead = format::DeadBytes(layout.entries, layout.directoryOffset, layout.size);
  const std::int64_t live =
      layout.size - dead - format::kTrailerSize - (format::RecordsEnd(layout.entries, 0));
  return dead > live ? ErrorCode::kDeadBytes : ErrorCode::kOther;
}

// The package at its path, held for reading and, without following a link there, for writing
// under its lock; refused, touching nothing, when it is not the one read.
Result<void> OpenPackage(const Source& source, platform::File* reading, platform::File* writing) {
  const std::string& path = source.path;
  platform::PathInfo info;
  if (platform::LookAt(path, &info) && info.kind == platform::PathKind::kLink) {
    return MakeError(ErrorCode::kLink, Subject::kPackage, path);
  }
  if (!reading->Open(path, platform::File::Mode::kRead)) {
    return ErrorFrom(ErrorCode::kOpenError, Subject::kPackage, path);
  }
  Result<void> same = StillTheOne(*reading, source.seen, path);
  if (!same) return same;
  bool readOnly = false;
  if (!reading->IsReadOnly(path, &readOnly)) {
    return ErrorFrom(ErrorCode::kReadError, Subject::kPackage, path);
  }
  if (readOnly) return MakeError(ErrorCode::kReadOnly, Subject::kPackage, path);
  if (!writing->Open(path, platform::File::Mode::kUpdate)) {
    if (platform::LastError() == platform::Error::kLink) {
      return MakeError(ErrorCode::kLink, Subject::kPackage, path);
    }
    return ErrorFrom(ErrorCode::kOpenError, Subject::kTarget, path);
  }
  bool taken = false;
  if (!writing->TryLock(&taken)) return ErrorFrom(ErrorCode::kOpenError, Subject::kTarget, path);
  if (!taken) return MakeError(ErrorCode::kLocked, Subject::kPackage, path);
  // Under the lock, so that a patch that ended meanwhile is seen in the size.
  return StillTheOne(*writing, source.seen, path);
}

// The replaced contents, one item each, durable at the backup's path.
Result<void> WriteBackup(const Source& source, const Layout& layout, platform::File& package,
                         const std::string& backup) {
  platform::Permissions like;
  if (!package.GetPermissions(&like))
    return ErrorFrom(ErrorCode::kReadError, Subject::kPackage, source.path);
  platform::StagedFile staged;
  if (!staged.Create(backup, &like))
    return ErrorFrom(ErrorCode::kOpenError, Subject::kBackup, backup);
  const Named from{source.path, Subject::kPackage};
  const Named to{backup, Subject::kBackup};
  std::vector<Entry> items;
  std::int64_t position = 0;
  for (const std::size_t i : layout.replaced) {
    const Entry& entry = (*source.entries)[i];
    // As a rewrite's backup: one beyond what a package holds could not be opened again.
    if (!FitsPackage(position, entry.size)) {
      return MakeError(ErrorCode::kTooLarge, Subject::kBackup, backup);
    }
    Result<void> copied = CopyData(package, from, entry.offset, entry.size, staged.file(), to);
    if (!copied) return copied;
    items.push_back({entry.name, static_cast<std::uint32_t>(position), entry.size});
    position += entry.size;
  }
  const format::Trailer trailer{static_cast<std::int32_t>(items.size()),
                                static_cast<std::int32_t>(position), 0};
  if (!format::WriteDirectory(staged.file(), items, trailer) || !staged.Commit(/*sync=*/true)) {
    return ErrorFrom(ErrorCode::kWriteError, Subject::kBackup, backup);
  }
  return {};
}

bool WriteTrailerAt(platform::File& file, std::int64_t at, const format::Trailer& trailer) {
  unsigned char bytes[format::kTrailerSize];
  format::EncodeTrailer(trailer, bytes);
  return file.Seek(at) && file.Write(bytes, format::kTrailerSize);
}

// Step 2: the new data from the package's old end, then the new directory's records.
Result<void> WriteNew(const Source& source, Layout& layout, const Hooks& hooks,
                      platform::File& out) {
  const Named to{source.path, Subject::kTarget};
  Tally tally(hooks.progress);
  if (tally.enabled()) {
    std::int64_t bytes = 0;
    for (const std::size_t i : layout.replaced) bytes += layout.entries[i].size;
    tally.SetTotals(static_cast<int>(layout.replaced.size()), bytes);
  }
  if (!out.Seek(layout.end)) return ErrorFrom(ErrorCode::kWriteError, to.subject, to.path);
  for (std::size_t k = 0; k < layout.replaced.size(); ++k) {
    const Entry& entry = layout.entries[layout.replaced[k]];
    const Named from{layout.paths[k], Subject::kResourceFile};
    Result<void> copied = layout.made[k] != nullptr
                              ? WriteContents(*layout.made[k], layout.paths[k], out, to)
                              : CopyData(layout.files[k], from, 0, entry.size, out, to);
    if (!copied) return copied;
    Result<void> going = tally.Done(entry.size);
    if (!going) return going;
  }
  platform::BufferedWriter records(out);
  std::string record;
  bool written = out.Seek(layout.directoryOffset);
  for (std::size_t i = 0; written && i < layout.entries.size(); ++i) {
    record.clear();
    format::AppendRecord(layout.entries[i], &record);
    written = records.Write(record);
  }
  if (!written || !records.Flush() || !out.Sync()) {
    return ErrorFrom(ErrorCode::kWriteError, to.subject, to.path);
  }
  return {};
}

// Puts the old package back after a failure of the steps: its trailer at the end again, then
// the file cut to its old size. Each is one change that leaves a whole package, old or new, so
// that whatever of it fails, the file is whole.
void TakeBack(const Source& source, const Layout& layout, platform::File& out, bool trailerNew) {
  // Cancelling, which may be what failed the step, does not cut the taking back short: a new
  // trailer left in place after a stop said so would be a package changed by a command that
  // failed.
  const platform::FinishingRollBack finishing;
  if (trailerNew &&
      (!WriteTrailerAt(out, layout.size - format::kTrailerSize, source.trailer) || !out.Sync())) {
    return;
  }
  if (out.Truncate(layout.end)) out.Sync();
}

// Takes the old package back on every way out of the steps but their end: a step that failed,
// and memory that could not be had on the way, which unwinds through here. What a failure says
// is made before this runs, while the system's reason is still the one of the step.
class TakeBackUnlessDone {
 public:
  TakeBackUnlessDone(const Source& source, const Layout& layout, platform::File& out)
      : source_(source), layout_(layout), out_(out) {}
  ~TakeBackUnlessDone() {
    if (!done_) TakeBack(source_, layout_, out_, trailerNew_);
  }
  TakeBackUnlessDone(const TakeBackUnlessDone&) = delete;
  TakeBackUnlessDone& operator=(const TakeBackUnlessDone&) = delete;

  void TrailerWritten() { trailerNew_ = true; }
  void Done() { done_ = true; }

 private:
  const Source& source_;
  const Layout& layout_;
  platform::File& out_;
  bool trailerNew_ = false;  // the new trailer is at the end of the file
  bool done_ = false;
};

// Steps 1 to 3 (patch_file.h); any failure is taken back.
Result<void> Apply(const Source& source, Layout& layout, const Hooks& hooks, platform::File& out) {
  const std::int64_t trailerAt = layout.size - format::kTrailerSize;
  TakeBackUnlessDone undo(source, layout, out);
  if (!WriteTrailerAt(out, trailerAt, source.trailer) || !out.Sync()) {
    return ErrorFrom(ErrorCode::kWriteError, Subject::kTarget, source.path);
  }
  Result<void> written = WriteNew(source, layout, hooks, out);
  if (!written) return written;
  format::Trailer trailer = source.trailer;
  trailer.resourceCount = static_cast<std::int32_t>(layout.entries.size());
  trailer.directoryOffset = static_cast<std::int32_t>(layout.directoryOffset);
  if (!WriteTrailerAt(out, trailerAt, trailer)) {
    return ErrorFrom(ErrorCode::kWriteError, Subject::kTarget, source.path);
  }
  undo.TrailerWritten();
  if (!out.Sync()) return ErrorFrom(ErrorCode::kWriteError, Subject::kTarget, source.path);
  undo.Done();
  return {};
}

// The patch itself, once planned.
Result<void> Patch(const Source& source, const PatchRequest& request, Layout& layout,
                   const Hooks& hooks, Rewritten* done) {
  platform::File reading;
  platform::File writing;
  Result<void> opened = OpenPackage(source, &reading, &writing);
  if (!opened) return opened;
  if (request.backup) {
    Result<void> saved = WriteBackup(source, layout, reading, *request.backup);
    if (!saved) return saved;
  }
  Result<void> applied = Apply(source, layout, hooks, writing);
  if (!applied) return applied;
  // The new package is durable already: closing, which lets go of the lock, has nothing left to
  // report. The package's own handle reads the new package.
  writing.Close();
  done->entries = std::move(layout.entries);
  done->names = std::move(layout.names);
  done->directoryOffset = static_cast<std::int32_t>(layout.directoryOffset);
  done->seen = FileSeen{source.seen.id, layout.size};
  return {};
}

}  // namespace

Result<void> PatchFile(const Source& source, const PatchRequest& request, const Hooks& hooks,
                       Rewritten* done) try {
  Result<void> planned = CheckFiles(source, request);
  Layout layout;
  if (planned) planned = PlanData(source, request, &layout);
  if (!planned) return planned;
  const ErrorCode why = Unpatchable(layout, request);
  if (why == ErrorCode::kOther) return Patch(source, request, layout, hooks, done);
  if (hooks.warning) hooks.warning(MakeError(why, Subject::kPackage, source.path));
  layout = Layout{};  // the replacement files are closed: the rewrite opens its own
  ReplaceRequest full;
  full.taking = request.taking;
  full.made = request.made;
  full.backup = request.backup;
  full.holdNewFile = true;
  return ReplaceFile(source, full, hooks, done);
} catch (const std::bad_alloc&) {
  // The steps have taken the old package back as they went (TakeBackUnlessDone).
  return NoMemory(Subject::kPackage, source.path);
}

}  // namespace tzk::rewrite
