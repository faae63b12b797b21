// Editing a package: the one rewrite of replace, add, remove and rename. The package is
// written anew, in place or to a target, step by step as the edit lists them: each kept
// resource with its own contents or a file's, under its own name or a new one; each removed or
// replaced resource's contents optionally to a backup package, in the order met.
//
// In place, the old package stays at its path (or, staged aside, as "tmp.tzk") until the new one
// and the backup holding its replaced contents are durable and the backup is at its path, so
// that a failure up to then still leaves everything as it was.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/error_from.h"
#include "edit/data_copy.h"
#include "edit/engine.h"
#include "edit/in_place.h"
#include "edit/plan.h"
#include "format/format.h"
#include "platform/buffered.h"
#include "platform/rewrite.h"
#include "platform/staged_file.h"

namespace tzk::rewrite {

namespace {

// The files one edit reads and writes, open.
struct Ends {
  bool inPlace = false;
  Named source;  // the package's bytes: the package itself, or "tmp.tzk" in place aside
  Named out;     // the new package
  std::optional<Named> backup;
  platform::Rewrite rewrite;
  platform::File package;
  platform::StagedFile staged;
  platform::StagedFile backupFile;
  platform::File* from = nullptr;
  platform::File* to = nullptr;
};

// A copy in progress: where the new package and the backup have got to.
struct Copying {
  const Source& source;
  Ends& ends;
  DataCopier copier;
  std::int64_t position = 0;
  std::vector<Entry> backupItems;
  std::int64_t backupPosition = 0;
};

// Refused before anything is touched: output that would overwrite what is read, or a file
// taken among what this call writes.
Result<void> CheckFiles(const Source& source, const EditRequest& request) {
  const bool inPlace = !request.target;
  const bool aside = inPlace && request.staging == Staging::kAside;
  std::vector<Named> read = {{source.path, Subject::kPackage}};
  std::vector<Named> written;
  if (aside) {
    read.push_back({kPackageTemp, Subject::kTemporary});
    // The note the rewrite keeps beside it while the package is moved aside, removed once done.
    read.push_back({platform::NoteNameFor(kPackageTemp), Subject::kTemporary});
  }
  if (!inPlace) written.push_back({*request.target, Subject::kTarget});
  if (request.backup) written.push_back({*request.backup, Subject::kBackup});
  if (aside && platform::SameFile(source.path, kPackageTemp)) {
    return MakeError(ErrorCode::kSameFile, Subject::kPackage, source.path);
  }
  Result<void> overlaps = CheckOverlaps(read, written);
  if (!overlaps) return overlaps;
  std::vector<Named> outputs = written;
  if (inPlace) outputs.push_back({source.path, Subject::kPackage});
  std::vector<Named> inputs;
  const auto taken = [&inputs](const Piece& piece) {
    if (piece.kept && piece.file != nullptr)
      inputs.push_back({*piece.file, Subject::kResourceFile});
  };
  if (request.byEntry == nullptr) {
    for (const Piece& piece : request.pieces) taken(piece);
  } else {
    for (const Taking& taking : *request.byEntry) taken(PieceOf(request, taking));
  }
  return CheckNotWritten(inputs, outputs);
}

// Opens the file a step takes, checked to be the one it must be.
Result<void> OpenTaken(const std::string& file, const platform::FileId* identity,
                       platform::File* opened) {
  if (!opened->Open(file, platform::File::Mode::kRead)) {
    return ErrorFrom(ErrorCode::kOpenError, Subject::kResourceFile, file);
  }
  if (identity == nullptr) return {};
  platform::FileId id;
  if (!opened->Id(&id)) return ErrorFrom(ErrorCode::kReadError, Subject::kResourceFile, file);
  if (id != *identity) return MakeError(ErrorCode::kChanged, Subject::kResourceFile, file);
  return {};
}

Result<void> MeasureFile(const Piece& piece, std::int64_t* size) {
  platform::File opened;
  Result<void> taken = OpenTaken(*piece.file, piece.identity, &opened);
  if (!taken) return taken;
  if (!opened.Size(size))
    return ErrorFrom(ErrorCode::kReadError, Subject::kResourceFile, *piece.file);
  return {};
}

// The size of a kept step's data, as the files stand now.
Result<void> SizeOf(const Source& source, const Piece& piece, std::int64_t* size) {
  if (piece.contents != nullptr) {
    *size = piece.contents->size;
    return {};
  }
  if (piece.file != nullptr) return MeasureFile(piece, size);
  *size = (*source.entries)[piece.entry].size;
  return {};
}

// The bytes the new package's data will take, as the files stand now; kTooLarge when they do
// not fit, before any file moves. Each file is measured again as it is copied.
Result<void> Measure(const Source& source, const EditRequest& request, std::int64_t* bytes) {
  *bytes = 0;
  const auto tooLarge = [&] {
    return MakeError(ErrorCode::kTooLarge, Subject::kTarget,
                     request.target ? *request.target : source.path);
  };
  if (request.byEntry == nullptr) {
    for (const Piece& piece : request.pieces) {
      if (!piece.kept) continue;
      std::int64_t size = 0;
      Result<void> measured = SizeOf(source, piece, &size);
      if (!measured) return measured;
      *bytes += size;
      if (!FitsPackage(0, *bytes)) return tooLarge();
    }
    return {};
  }
  const std::vector<Entry>& entries = *source.entries;
  auto next = request.byEntry->begin();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::int64_t size = entries[i].size;
    if (next != request.byEntry->end() && next->entry == i) {
      Result<void> measured = SizeOf(source, PieceOf(request, *next++), &size);
      if (!measured) return measured;
    }
    *bytes += size;
    if (!FitsPackage(0, *bytes)) return tooLarge();
  }
  return {};
}

// In place through the rewrite frame; otherwise the package, checked, and a staged target.
Result<void> OpenEnds(const Source& source, const EditRequest& request, Ends* ends) {
  ends->inPlace = !request.target;
  if (request.backup) ends->backup = Named{*request.backup, Subject::kBackup};
  if (ends->inPlace) {
    ends->source = SourceName(source.path, request.staging);
    ends->out = {source.path, Subject::kTarget};
    Result<void> begun = BeginInPlace(ends->rewrite, source.path, source.seen, request.staging);
    ends->from = &ends->rewrite.source();
    ends->to = &ends->rewrite.target();
    return begun;
  }
  ends->source = {source.path, Subject::kPackage};
  ends->out = {*request.target, Subject::kTarget};
  if (!ends->package.Open(source.path, platform::File::Mode::kRead)) {
    return ErrorFrom(ErrorCode::kOpenError, Subject::kPackage, source.path);
  }
  Result<void> same = StillTheOne(ends->package, source.seen, source.path);
  if (!same) return same;
  // A new target holds the package's bytes: it is no more open to others than the package.
  platform::Permissions like;
  if (!ends->package.GetPermissions(&like)) {
    return ErrorFrom(ErrorCode::kReadError, Subject::kPackage, source.path);
  }
  if (!ends->staged.Create(ends->out.path, &like)) {
    return ErrorFrom(ErrorCode::kOpenError, Subject::kTarget, ends->out.path);
  }
  ends->from = &ends->package;
  ends->to = &ends->staged.file();
  return {};
}

// So is a new backup, which holds some of the package's bytes.
Result<void> CreateBackup(Ends& ends) {
  if (!ends.backup) return {};
  platform::Permissions like;
  if (!ends.from->GetPermissions(&like)) {
    return ErrorFrom(ErrorCode::kReadError, ends.source.subject, ends.source.path);
  }
  if (!ends.backupFile.Create(ends.backup->path, &like)) {
    return ErrorFrom(ErrorCode::kOpenError, Subject::kBackup, ends.backup->path);
  }
  return {};
}

Error Outside(const Copying& c, const Entry& entry) {
  return MakeError(ErrorCode::kOutOfRange, Subject::kPackage, c.source.path, entry.name.str());
}

Error TooLarge(const Copying& c) {
  return MakeError(ErrorCode::kTooLarge, Subject::kTarget, c.ends.out.path);
}

// Inline: a rewrite of a million entries comes here for each.
inline Result<void> CopyKept(Copying& c, const Entry& entry) {
  if (!format::DataInside(entry.offset, entry.size, c.source.seen.size)) {
    return c.copier.Settle(Outside(c, entry));
  }
  if (!FitsPackage(c.position, entry.size)) return c.copier.Settle(TooLarge(c));
  return c.copier.Add(*c.ends.from, c.ends.source, entry.offset, entry.size);
}

// The replaced contents of `entry` go to the backup, as one item of it.
Result<void> SaveReplaced(Copying& c, const Entry& entry) {
  if (!format::DataInside(entry.offset, entry.size, c.source.seen.size)) return Outside(c, entry);
  // Entries that share their data fill a backup with it once each: one beyond what a package
  // holds could not be opened again, and is refused before the package is touched.
  if (!FitsPackage(c.backupPosition, entry.size)) {
    return MakeError(ErrorCode::kTooLarge, Subject::kBackup, c.ends.backup->path);
  }
  Result<void> copied = CopyData(*c.ends.from, c.ends.source, entry.offset, entry.size,
                                 c.ends.backupFile.file(), *c.ends.backup);
  if (!copied) return copied;
  c.backupItems.push_back({entry.name, static_cast<std::uint32_t>(c.backupPosition), entry.size});
  c.backupPosition += entry.size;
  return {};
}

// A resource whose contents are `piece.file`'s; `replaced`, when given, goes to the backup first.
Result<void> CopyTaken(Copying& c, const Entry* replaced, const Piece& piece,
                       std::int64_t* newSize) {
  Result<void> flushed = c.copier.Flush();
  if (!flushed) return flushed;
  const std::string& file = *piece.file;
  const Named named{file, Subject::kResourceFile};
  platform::File replacement;
  Result<void> taken = OpenTaken(file, piece.identity, &replacement);
  if (!taken) return taken;
  if (!replacement.Size(newSize)) return ErrorFrom(ErrorCode::kReadError, named.subject, file);
  if (!FitsPackage(c.position, *newSize)) return TooLarge(c);
  if (replaced != nullptr) {
    Result<void> saved = SaveReplaced(c, *replaced);
    if (!saved) return saved;
  }
  return CopyData(replacement, named, 0, *newSize, *c.ends.to, c.ends.out);
}

// A resource whose contents are made as they are written; `replaced`, when given, goes to the
// backup first.
Result<void> CopyMade(Copying& c, const Entry* replaced, const Contents& contents,
                      const std::string& name) {
  Result<void> flushed = c.copier.Flush();
  if (!flushed) return flushed;
  if (!FitsPackage(c.position, contents.size)) return TooLarge(c);
  if (replaced != nullptr) {
    Result<void> saved = SaveReplaced(c, *replaced);
    if (!saved) return saved;
  }
  return WriteContents(contents, name, *c.ends.to, c.ends.out);
}

// A removed resource: its contents go to the backup when it is saved.
Result<void> Drop(Copying& c, const Entry& entry, bool saved) {
  if (!saved || !c.ends.backup) return {};
  Result<void> flushed = c.copier.Flush();
  if (!flushed) return flushed;
  return SaveReplaced(c, entry);
}

int KeptCount(const EditRequest& request) {
  int kept = 0;
  for (const Piece& piece : request.pieces) kept += piece.kept ? 1 : 0;
  return kept;
}

// A kept step: its data, from the package or as `piece` says; its size in `newSize`.
Result<void> CopyPiece(Copying& c, const Piece& piece, const Entry* entry, std::int64_t* newSize) {
  *newSize = entry != nullptr ? entry->size : 0;
  const Entry* replaced = piece.saved && c.ends.backup ? entry : nullptr;
  if (piece.file != nullptr) return CopyTaken(c, replaced, piece, newSize);
  if (piece.contents != nullptr) {
    *newSize = piece.contents->size;
    return CopyMade(c, replaced, *piece.contents,
                    piece.name != nullptr ? *piece.name : entry->name.str());
  }
  return CopyKept(c, *entry);
}

// An edit by entry (EditRequest::byEntry): every entry kept in order under its own name, so
// that the new directory is the package's own, each entry at its new place (Rewritten::inOrder).
// Only the entries that take a file or contents are steps of their own; the others' data joins
// the copy. The new sizes go to `resized`.
Result<void> CopyByEntry(Copying& c, const EditRequest& request, std::int64_t bytes,
                         const Hooks& hooks, std::vector<format::Resized>* resized) {
  const std::vector<Entry>& entries = *c.source.entries;
  auto next = request.byEntry->begin();
  Tally tally(hooks.progress);
  if (tally.enabled()) tally.SetTotals(static_cast<int>(entries.size()), bytes);
  resized->clear();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::int64_t newSize = entries[i].size;
    Result<void> copied;
    if (next == request.byEntry->end() || next->entry != i) {
      copied = CopyKept(c, entries[i]);
    } else {
      copied = CopyPiece(c, PieceOf(request, *next++), &entries[i], &newSize);
      if (copied) resized->push_back({i, static_cast<std::uint32_t>(newSize)});
    }
    if (!copied) return copied;
    c.position += newSize;
    Result<void> going = tally.Done(newSize);
    if (!going) return c.copier.Settle(going.error());
  }
  return c.copier.Flush();
}

// Every step in order; `rewritten` becomes the new directory, its names kept by `names`
// (NameArena::Keep), and no string made.
Result<void> CopyAll(Copying& c, const EditRequest& request, std::int64_t bytes, const Hooks& hooks,
                     std::vector<Entry>* rewritten, NameArena* names) {
  Tally tally(hooks.progress);
  if (tally.enabled()) tally.SetTotals(KeptCount(request), bytes);
  rewritten->clear();
  ReserveEntries(rewritten, request.pieces.size());
  for (const Piece& piece : request.pieces) {
    const Entry* entry = piece.entry == Piece::kAdded ? nullptr : &(*c.source.entries)[piece.entry];
    if (!piece.kept) {
      Result<void> dropped = Drop(c, *entry, piece.saved);
      if (!dropped) return dropped;
      continue;
    }
    std::int64_t newSize = 0;
    Result<void> copied = CopyPiece(c, piece, entry, &newSize);
    if (!copied) return copied;
    // A name kept as it was borrows the package's own block, as the new directory may.
    rewritten->push_back(
        {piece.name != nullptr ? names->Add(*piece.name) : names->Keep(entry->name),
         static_cast<std::uint32_t>(c.position), static_cast<std::uint32_t>(newSize)});
    c.position += newSize;
    Result<void> going = tally.Done(newSize);
    if (!going) return c.copier.Settle(going.error());
  }
  return c.copier.Flush();
}

Result<void> WriteDirectories(Copying& c, const Rewritten& done) {
  format::Trailer trailer = c.source.trailer;
  trailer.directoryOffset = static_cast<std::int32_t>(c.position);
  bool written = false;
  if (done.inOrder) {
    trailer.resourceCount = static_cast<std::int32_t>(c.source.entries->size());
    platform::BufferedWriter out(*c.ends.to);
    written =
        format::WriteDirectoryInOrder(out, *c.source.entries, done.resized, trailer) && out.Flush();
  } else {
    trailer.resourceCount = static_cast<std::int32_t>(done.entries.size());
    written = format::WriteDirectory(*c.ends.to, done.entries, trailer);
  }
  if (!written) return ErrorFrom(ErrorCode::kWriteError, Subject::kTarget, c.ends.out.path);
  if (!c.ends.backup) return {};
  const format::Trailer backupTrailer{static_cast<std::int32_t>(c.backupItems.size()),
                                      static_cast<std::int32_t>(c.backupPosition), 0};
  if (!format::WriteDirectory(c.ends.backupFile.file(), c.backupItems, backupTrailer) ||
      !c.ends.backupFile.Flush(/*sync=*/true)) {
    return ErrorFrom(ErrorCode::kWriteError, Subject::kBackup, c.ends.backup->path);
  }
  return {};
}

// In place, both new files are durable, and the backup at its path, before the old package may
// go: up to then a failure still puts everything back.
Result<void> PrepareInPlace(Ends& ends, const EditRequest& request, Rewritten* done) {
  if (!Look(ends.rewrite.target(), &done->seen) || !ends.rewrite.Flush()) {
    if (ends.rewrite.Changed())
      return MakeError(ErrorCode::kChanged, Subject::kPackage, ends.out.path);
    return ErrorFrom(ErrorCode::kWriteError, Subject::kTarget, ends.out.path);
  }
  if (request.holdNewFile) {
    Result<void> held = HoldNewFile(ends.rewrite.newPath(), ends.out.path, done);
    if (!held) return held;
  }
  if (ends.backup && !ends.backupFile.Commit(/*sync=*/true)) {
    return ErrorFrom(ErrorCode::kWriteError, Subject::kBackup, ends.backup->path);
  }
  return {};
}

// Two files take their places one after the other. The target goes first: should the backup
// then fail to take its place, an earlier target file is replaced, but never an earlier backup,
// which may hold the only copy of contents replaced before. The package itself is untouched.
Result<void> CommitToTarget(Ends& ends) {
  if (!ends.staged.Commit(/*sync=*/true)) {
    return ErrorFrom(ErrorCode::kWriteError, Subject::kTarget, ends.out.path);
  }
  if (ends.backup && !ends.backupFile.Commit(/*sync=*/true)) {
    return ErrorFrom(ErrorCode::kWriteError, Subject::kBackup, ends.backup->path);
  }
  return {};
}

// Everything up to the commit; any failure here leaves the package to be put back.
Result<void> Write(const Source& source, const EditRequest& request, std::int64_t bytes,
                   const Hooks& hooks, Ends& ends, Rewritten* done) {
  Copying c{source, ends, DataCopier(*ends.to, ends.out), 0, {}, 0};
  Result<void> steps = CreateBackup(ends);
  done->inOrder = request.byEntry != nullptr;
  if (steps && done->inOrder) steps = CopyByEntry(c, request, bytes, hooks, &done->resized);
  if (steps && !done->inOrder)
    steps = CopyAll(c, request, bytes, hooks, &done->entries, &done->names);
  if (steps) steps = WriteDirectories(c, *done);
  if (!steps) return steps;
  done->directoryOffset = static_cast<std::int32_t>(c.position);
  return ends.inPlace ? PrepareInPlace(ends, request, done) : Result<void>();
}

}  // namespace

Piece PieceOf(const EditRequest& request, const Taking& taking) {
  Piece piece;
  piece.entry = taking.entry;
  piece.file = taking.file;
  piece.contents = request.made.Of(piece.file);
  if (piece.contents != nullptr) piece.file = nullptr;
  piece.saved = request.backup.has_value();
  return piece;
}

Result<void> EditFile(const Source& source, const EditRequest& request, const Hooks& hooks,
                      Rewritten* done) try {
  Result<void> planned = CheckFiles(source, request);
  std::int64_t bytes = 0;
  if (planned) planned = Measure(source, request, &bytes);
  if (!planned) return planned;
  Ends ends;
  Result<void> opened = OpenEnds(source, request, &ends);
  if (!opened) return opened;
  Result<void> written = Write(source, request, bytes, hooks, ends, done);
  if (!written) {
    if (!ends.inPlace) return written;
    return RollBackInPlace(ends.rewrite, written.error(), hooks.warning);
  }
  if (!ends.inPlace) return CommitToTarget(ends);
  return CommitInPlace(ends.rewrite, source.path, hooks.warning);
} catch (const std::bad_alloc&) {
  // `ends` has gone as it went: the staged files with it, the package put back.
  return NoMemory(Subject::kPackage, source.path);
}

Result<void> ReplaceFile(const Source& source, const ReplaceRequest& request, const Hooks& hooks,
                         Rewritten* done) {
  EditRequest edit;
  edit.byEntry = &request.taking;
  edit.made = request.made;
  edit.target = request.target;
  edit.backup = request.backup;
  edit.holdNewFile = request.holdNewFile;
  edit.staging = request.staging;
  return EditFile(source, edit, hooks, done);
}

}  // namespace tzk::rewrite
