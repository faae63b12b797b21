// Restoring from a backup: the package is written anew in place, every resource named in the
// backup taking the backup's contents again and every other resource keeping its own.
//
// The backup is read like any package, with every count, offset and length checked, and whole
// before the package is touched: a backup that is not one, or whose data would not be there,
// never makes the package leave its path, not even for a moment.
#include <algorithm>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/error_from.h"
#include "edit/data_copy.h"
#include "edit/engine.h"
#include "edit/in_place.h"
#include "edit/plan.h"
#include "format/format.h"
#include "platform/rewrite.h"

namespace tzk::rewrite {

namespace {

struct Backup {
  Named name;
  platform::File file;
  NameArena names;  // what the names of `items` borrow
  std::vector<Entry> items;
  std::int64_t size = 0;
};

// Where one resource of the new package comes from.
struct Origin {
  bool fromBackup = false;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

Result<void> CheckFiles(const Source& source, const Named& backup, Staging staging) {
  if (staging == Staging::kBeside)
    return CheckOverlaps({backup}, {{source.path, Subject::kPackage}});
  if (platform::SameFile(source.path, kPackageTemp)) {
    return MakeError(ErrorCode::kSameFile, Subject::kPackage, source.path);
  }
  return CheckOverlaps({backup},
                       {{source.path, Subject::kPackage}, {kPackageTemp, Subject::kTemporary}});
}

// The backup is read as every package is opened; one marked unusable is refused.
Result<void> ReadBackup(Backup* backup) {
  Result<format::OpenedFile> opened = format::OpenPackageFile(backup->name.path, Subject::kBackup);
  if (!opened) return opened.error();
  backup->file = std::move(opened.value().file);
  backup->items = std::move(opened.value().entries);
  backup->names = std::move(opened.value().names);
  backup->size = opened.value().size;
  return {};
}

// Each name of the backup, its first item's in backup order, that no resource has.
std::vector<std::string> NotInPackage(const Source& source, const Backup& backup) {
  std::unordered_set<std::string_view> inPackage;
  for (const Entry& entry : *source.entries) inPackage.insert(entry.name);
  std::unordered_set<std::string_view> told;
  std::vector<std::string> names;
  for (const Entry& item : backup.items) {
    if (inPackage.count(item.name) == 0 && told.insert(item.name).second) {
      names.push_back(item.name.str());
    }
  }
  return names;
}

// The backup holds one item for each resource it saved, in package order: the k-th resource of a
// name takes the k-th item of that name. Past the backup's last item of its name, a resource
// takes the first again: a backup of one item of a name gives it to every resource of the name.
// Each piece's data, and every other resource's, must lie inside its file.
Result<void> PlanPieces(const Source& source, const Backup& backup, std::vector<Origin>* pieces) {
  struct OfName {
    std::vector<const Entry*> items;
    std::size_t taken = 0;
  };
  std::unordered_map<std::string_view, OfName> ofName;
  for (const Entry& item : backup.items) ofName[item.name].items.push_back(&item);
  pieces->reserve(source.entries->size());
  for (const Entry& entry : *source.entries) {
    const auto found = ofName.find(entry.name);
    const bool fromBackup = found != ofName.end();
    const Entry* item = &entry;
    if (fromBackup) {
      OfName& of = found->second;
      item = of.taken < of.items.size() ? of.items[of.taken++] : of.items.front();
    }
    const Entry& data = *item;
    if (!format::DataInside(data.offset, data.size, fromBackup ? backup.size : source.seen.size)) {
      return MakeError(ErrorCode::kOutOfRange, fromBackup ? Subject::kBackup : Subject::kPackage,
                       fromBackup ? backup.name.path : source.path, entry.name.str());
    }
    pieces->push_back({fromBackup, data.offset, data.size});
  }
  return {};
}

// Resources whose data follow one another in the same file are copied as one run.
Result<void> CopyPieces(const Source& source, const std::vector<Origin>& pieces, Staging staging,
                        const Hooks& hooks, platform::Rewrite& rewrite, Backup& backup,
                        Rewritten* done) {
  const Named temp = SourceName(source.path, staging);
  DataCopier copier(rewrite.target(), Named{source.path, Subject::kTarget});
  Tally tally(hooks.progress);
  if (tally.enabled()) {
    std::int64_t bytes = 0;
    for (const Origin& piece : pieces) bytes += piece.size;
    tally.SetTotals(static_cast<int>(pieces.size()), bytes);
  }
  CopyEntries(*source.entries, &done->entries, &done->names);
  std::int64_t position = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Origin& piece = pieces[i];
    if (!FitsPackage(position, piece.size)) {
      return copier.Settle(MakeError(ErrorCode::kTooLarge, Subject::kTarget, source.path));
    }
    Result<void> copied = piece.fromBackup
                              ? copier.Add(backup.file, backup.name, piece.offset, piece.size)
                              : copier.Add(rewrite.source(), temp, piece.offset, piece.size);
    if (!copied) return copied;
    done->entries[i].offset = static_cast<std::uint32_t>(position);
    done->entries[i].size = piece.size;
    if (piece.fromBackup) ++done->restored;
    position += piece.size;
    Result<void> going = tally.Done(piece.size);
    if (!going) return copier.Settle(going.error());
  }
  done->directoryOffset = static_cast<std::int32_t>(position);
  return copier.Flush();
}

Result<void> Finish(const Source& source, bool holdNewFile, platform::Rewrite& rewrite,
                    Backup& backup, Rewritten* done) {
  format::Trailer trailer = source.trailer;
  trailer.directoryOffset = done->directoryOffset;
  if (!format::WriteDirectory(rewrite.target(), done->entries, trailer)) {
    return ErrorFrom(ErrorCode::kWriteError, Subject::kTarget, source.path);
  }
  backup.file.Close();
  if (!Look(rewrite.target(), &done->seen)) {
    return ErrorFrom(ErrorCode::kWriteError, Subject::kTarget, source.path);
  }
  if (!holdNewFile) return {};
  if (!rewrite.Flush()) {
    if (rewrite.Changed()) return MakeError(ErrorCode::kChanged, Subject::kPackage, source.path);
    return ErrorFrom(ErrorCode::kWriteError, Subject::kTarget, source.path);
  }
  return HoldNewFile(rewrite.newPath(), source.path, done);
}

}  // namespace

Result<void> RestoreFile(const Source& source, const std::string& backupPath, bool holdNewFile,
                         Staging staging, NoneNamed noneNamed, const Hooks& hooks,
                         Rewritten* done) try {
  Backup backup;
  backup.name = {backupPath, Subject::kBackup};
  Result<void> checked = CheckFiles(source, backup.name, staging);
  if (checked) checked = ReadBackup(&backup);
  std::vector<Origin> pieces;
  if (checked) checked = PlanPieces(source, backup, &pieces);
  if (!checked) return checked;
  done->notInPackage = NotInPackage(source, backup);
  // A backup that names no resource of the package would write it anew as it is: a new file,
  // its dead bytes dropped and its hard links broken, for nothing. It is left alone.
  const bool anyFromBackup = std::any_of(pieces.begin(), pieces.end(),
                                         [](const Origin& piece) { return piece.fromBackup; });
  if (!anyFromBackup && noneNamed == NoneNamed::kLeave) return {};

  platform::Rewrite rewrite;
  Result<void> begun = BeginInPlace(rewrite, source.path, source.seen, staging);
  if (!begun) return begun;
  Result<void> written = CopyPieces(source, pieces, staging, hooks, rewrite, backup, done);
  if (written) written = Finish(source, holdNewFile, rewrite, backup, done);
  if (!written) return RollBackInPlace(rewrite, written.error(), hooks.warning);
  return CommitInPlace(rewrite, source.path, hooks.warning);
} catch (const std::bad_alloc&) {
  // `rewrite` has put the package back as it went.
  return NoMemory(Subject::kPackage, source.path);
}

}  // namespace tzk::rewrite
