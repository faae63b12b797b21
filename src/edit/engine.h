// The rewrites of the core (the edits: replace, add, remove, rename; and restore) over what a
// caller knows of the package: the public operations of <tzk/edit.h> and the package object's
// faces both call these.
//
// Each goes in three steps. It plans: every check that needs no file to be moved (files both
// read and written, files taken among the outputs, the 2 GiB limit) and the list of copies.
// It copies, in directory order, checking each resource where it comes. It commits: the new
// files are made durable, then take their places in an order that leaves nothing lost at any
// point. Nothing is printed; a failure leaves every file as it was.
#pragma once

#include <tzk/contents.h>
#include <tzk/package.h>
#include <tzk/progress.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/file_identity.h"
#include "common/progress.h"
#include "format/format.h"
#include "platform/fs.h"

namespace tzk::rewrite {

// The package as its directory was read: what a rewrite reads, and checks is still at `path`.
struct Source {
  std::string path;
  FileSeen seen;
  // A name that borrows a block keeps borrowing it in the Rewritten entries (NameArena::Keep):
  // the blocks must outlive them, as a Package's do, which keeps its blocks when it adopts them.
  const std::vector<Entry>* entries = nullptr;
  format::Trailer trailer;  // the new package keeps its count and status
};

// How a rewrite in place stages its new package (platform/rewrite.h). The tools and the core
// write it beside the package and move it over the package when whole, so that every reader
// sees the old package or the new one; the package object's faces keep their own way, the
// package moved aside as "tmp.tzk" in the working directory while the new one is written at its
// path.
enum class Staging { kBeside, kAside };

struct Hooks {
  ProgressCallback progress;  // returning false stops the rewrite with kCancelled
  WarningCallback warning;
};

// What a rewrite in place leaves: the new package's directory and file.
struct Rewritten {
  NameArena names;             // what the names of `entries` borrow, where they do not own them
  std::vector<Entry> entries;  // the new directory, unless `inOrder`
  // An edit by entry (EditRequest::byEntry) leaves `entries` empty: the new directory is the
  // source's entries in order under their own names, each right after the one before and of its
  // own size but for those `resized` lists. A directory of a million entries is then not made a
  // second time. ForEachPlace gives each entry's place either way.
  bool inOrder = false;
  std::vector<format::Resized> resized;
  int restored = 0;  // a restore: the resources that took the backup's contents
  // A restore: each name of the backup (its first item, in backup order) no resource has.
  std::vector<std::string> notInPackage;
  std::int32_t directoryOffset = 0;
  FileSeen seen;
  platform::File file;  // the new package open for reading, when it was asked for
};

// Calls `place(i, offset, size)` for each of the `count` entries of the new package `done`
// describes, in order; `sizeOf(i)` is the size entry i had in the package it was written from.
template <typename SizeOf, typename Place>
void ForEachPlace(const Rewritten& done, std::size_t count, SizeOf&& sizeOf, Place&& place) {
  if (!done.inOrder) {
    for (std::size_t i = 0; i < count; ++i) place(i, done.entries[i].offset, done.entries[i].size);
    return;
  }
  std::uint32_t offset = 0;
  auto next = done.resized.begin();
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t size = sizeOf(i);
    if (next != done.resized.end() && next->entry == i) size = (next++)->size;
    place(i, offset, size);
    offset += size;
  }
}

// The entries given `file` by entry take `contents` instead, made as they are written
// (ReplaceWith): `file` marks them only, and names no file. With a `count` above 1 (Apply), the
// `count` strings from `file` on mark the `count` contents from `contents` on, one each.
struct MadeContents {
  const std::string* file = nullptr;
  const Contents* contents = nullptr;
  std::size_t count = 1;

  // The contents `marker` stands for; null when it marks none and names a file.
  const Contents* Of(const std::string* marker) const {
    const std::less<const std::string*> before;
    if (file == nullptr || before(marker, file) || !before(marker, file + count)) return nullptr;
    return contents + (marker - file);
  }
};

// One step of an edit: a resource of the new package, or one of the package's that leaves it.
// An edit's steps are met in order: the new package holds the kept ones in that order, the
// backup the saved ones.
struct Piece {
  static constexpr std::size_t kAdded = static_cast<std::size_t>(-1);
  std::size_t entry = kAdded;          // the package's entry it stands for; kAdded: a new one
  const std::string* name = nullptr;   // its name in the new package; null: the entry's own
  const std::string* file = nullptr;   // the file whose contents it takes; null: the entry's own
  const Contents* contents = nullptr;  // or, without a file, the contents made as it is written
  // When set, `file` must be this file each time it is opened: another one at its path (a link
  // or a directory on the way swapped since it was found) is kChanged (Subject::kResourceFile).
  const platform::FileId* identity = nullptr;
  bool kept = true;    // false: removed, nothing of it is in the new package
  bool saved = false;  // the entry's contents go to the backup, as one item
};

// An entry of an edit by entry that takes a file (or the contents a MadeContents marker stands
// for) instead of its own contents: its place in the package's directory, and the file. Such a
// list is in entry order, each entry in it once.
struct Taking {
  std::size_t entry = 0;
  const std::string* file = nullptr;
};

struct EditRequest {
  std::vector<Piece> pieces;
  // Instead of `pieces`, when set: one step for each entry in order, kept under its own name,
  // taking the file `byEntry` lists for it (none: its own contents), saved to the backup when it
  // takes one. A replace of one resource among a million lists one entry, not a million steps.
  const std::vector<Taking>* byEntry = nullptr;
  MadeContents made;                  // with `byEntry`
  std::optional<std::string> target;  // none: in place
  std::optional<std::string> backup;
  bool holdNewFile = false;            // in place: the new package is left open in Rewritten::file
  Staging staging = Staging::kBeside;  // in place
};

// The step of an edit by entry for an entry it lists.
Piece PieceOf(const EditRequest& request, const Taking& taking);

// Writes the package anew as `request` says. In place, `done` describes the new package.
Result<void> EditFile(const Source& source, const EditRequest& request, const Hooks& hooks,
                      Rewritten* done);

struct ReplaceRequest {
  std::vector<Taking> taking;         // the entries that take a replacement file, in entry order
  MadeContents made;                  // what the files that mark contents stand for
  std::optional<std::string> target;  // none: in place
  std::optional<std::string> backup;
  bool holdNewFile = false;            // in place: the new package is left open in Rewritten::file
  Staging staging = Staging::kBeside;  // in place
};

// Writes the package anew with the replacements, an edit whose steps are the entries, each
// replaced one saved to the backup. In place, `done` describes the new package.
Result<void> ReplaceFile(const Source& source, const ReplaceRequest& request, const Hooks& hooks,
                         Rewritten* done);
// What a restore does with a backup that names no resource of the package: the tools and the
// core leave the package untouched; the package object's face writes it anew all the same, as
// it always has (an empty backup compacts the package).
enum class NoneNamed { kLeave, kRewrite };
// Writes the package anew in place, each resource named in `backup` taking its contents again.
// When the backup names none of them (`done->restored` 0) and `noneNamed` is kLeave, nothing is
// written and `done` holds only `notInPackage`.
Result<void> RestoreFile(const Source& source, const std::string& backup, bool holdNewFile,
                         Staging staging, NoneNamed noneNamed, const Hooks& hooks, Rewritten* done);

// Progress through a rewrite; totals are worked out only when there is a callback.
class Tally {
 public:
  explicit Tally(const ProgressCallback& callback) : tracker_(callback) {}
  bool enabled() const { return tracker_.enabled(); }
  void SetTotals(int resources, std::int64_t bytes) { tracker_.SetTotals(resources, bytes); }
  // One more resource of `bytes` bytes is done: kCancelled when the callback says to stop.
  Result<void> Done(std::int64_t bytes) {
    return tracker_.enabled() ? Told(bytes) : Result<void>();
  }

 private:
  Result<void> Told(std::int64_t bytes);

  progress::Tracker tracker_;
};

// Before a rewrite in place commits, once the new package is durable and closed: opens it where
// it is now, `at` (beside the package, or at its path), for reading again into `done->file`,
// checking that it is the file written (kChanged with the package's `path`).
Result<void> HoldNewFile(const std::string& at, const std::string& path, Rewritten* done);

}  // namespace tzk::rewrite
