// Rewriting a package: replacing, restoring, adding, removing and renaming resources, applying a
// mod, and compacting.
//
// A rewrite reads the package at its path, which must still be the file the Package opened,
// and writes a new package. In place, the new package is written under a staged name beside the
// package, PACKAGE.partPID-XXXXXXXX (the process's number and eight random hex digits), open to
// its owner alone and then given the package's owner, group and mode, and moves over the
// package in one rename once it is whole and on stable storage, the path checked once more to
// name the package opened; the directory is flushed after. Every reader sees the old package or
// the new one, never a partial one, and the working directory is not used. A run killed part way
// leaves the package as it was and its staged file, which the next rewrite of that package, or
// Recover, removes once the process that wrote it has ended.
//
// On Windows a file that is open (as the Package holds it, and as other programs may) can only
// be replaced by a rename of POSIX semantics (Windows 10 1809 and later, NTFS). Where that is
// refused, the package moves aside first, as PACKAGE.oldPID-XXXXXXXX beside it, the new one takes
// its path, and the old one is deleted; for that moment nothing stands at the path.
//
// A failure changes no file. Its Subject names the file concerned: kPackage (the package as
// opened), kTarget (the new package, at its target or, in place, at the package's own path),
// kBackup, kResourceFile (a replacement file). Every rewrite may fail with
//   kNoFile          the Package was built, not opened
//   kChanged         the package at the path is no longer the one the Package opened
//   kSameFile        one file would be both read and written
//   kReadOnly        in place: the package is marked as not to be changed
//   kOutOfRange      a resource's data lies outside the package, `name` the resource's
//   kTooLarge        the new package would grow past its 2 GiB limit (Subject::kTarget)
//   kOpenError (kNotFound), kReadError, kWriteError
//                    with the file that failed
//   kCancelled       `progress` asked to stop, or cancelling cut a call short (`step` the call)
//   kMoveBackFailed  Windows: the new package did not get to the path and the old one did not
//                    go back (Subject::kTemporary, `path` the name the old package is whole
//                    under)
//   kInexactName     a path with no exact form in the system code page (Windows)
//   kNoMemory        memory for the rewrite could not be had
// and besides, as each says below.

#pragma once

#include <tzk/contents.h>
#include <tzk/error.h>
#include <tzk/package.h>
#include <tzk/progress.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tzk {

// Every resource named `name` takes the contents of `file`; of two for one name, the later.
struct Replacement {
  std::string name;
  std::filesystem::path file;
};

struct RewriteOptions {
  ProgressCallback progress;
  // What a rewrite that succeeded left undone:
  //   kWriteError  the directory could not be flushed after the move (Subject::kTarget)
  //   kNotRemoved  Windows: the old package, moved aside for the new one, could not be deleted
  //                (Subject::kTemporary, `path` the name it is under)
  WarningCallback warning;
};

struct ReplaceOptions : RewriteOptions {
  // The new package goes here, and the package stays as it is; without it, the package is
  // written anew in place, beside it.
  std::optional<std::filesystem::path> target;
  // A backup package of the contents replaced, one item per resource replaced.
  std::optional<std::filesystem::path> backup;
  // Writes only what changes, in the package file itself: the new data of the resources
  // replaced, then a new directory and trailer, after the package's end. What they replace stays
  // in the file as dead bytes (see Verify). Nothing the package holds moves, and at every moment
  // the file reads as the whole old package or the whole new one. The backup, when asked for, is
  // durable at its path before the package is touched, and stays when the patch then fails.
  // Refused, touching nothing, with
  //   kOther       with `target`
  //   kLink        a link stands at the path: it is not written through (Subject::kPackage)
  //   kLocked      another patch of the package runs (Subject::kPackage)
  // The package is written anew in full instead, telling `warning` first (Subject::kPackage),
  // with
  //   kDeadBytes   the dead bytes would exceed the live data
  //   kFull        the patch would take the package past its 2 GiB limit
  bool patch = false;
};

// Writes the package anew with each replacement. In place, `package` describes and holds the
// new package afterwards. Fails as every rewrite does, and with
//   kNotFound    a name no resource has, touching nothing (Subject::kPackage, `name` it)
Result<void> Replace(Package& package, const std::vector<Replacement>& replacements,
                     const ReplaceOptions& options = {});

// Writes the package anew as Replace does, every resource named `name` taking `contents`, which
// are written once for each of them. Fails as every rewrite does, and with
//   kNotFound    no resource has the name, touching nothing
//   kChanged     `write` gave more or fewer bytes than `size` (Subject::kResourceFile, `path`
//                and `name` the resource's)
//   kOther       a `size` below 0, or no `write`, touching nothing (Subject::kResourceFile)
//   whatever Error `write` returns
Result<void> ReplaceWith(Package& package, std::string_view name, const Contents& contents,
                         const ReplaceOptions& options = {});

struct CompactOptions : RewriteOptions {
  std::optional<std::filesystem::path> target;  // as ReplaceOptions::target
};

// Writes the package anew without dead bytes: the bytes a Replace of nothing writes, each
// resource's data after the one before it in directory order. Fails as every rewrite does.
Result<void> Compact(Package& package, const CompactOptions& options = {});

struct RestoreResult {
  int restored = 0;  // the resources that took a backup's contents (0: it names none of them)
  // Each name of the backup (its first item, in backup order) that no resource of the package
  // has: nothing of it was restored.
  std::vector<std::string> notInPackage;
};

// Writes the package anew in place, each resource named in the backup taking the backup's
// contents again: the k-th resource of a name the k-th item of that name, as a backup holds one
// for each resource it saved, in package order (past the last, the first again). A name of the
// backup that no resource has is told of in RestoreResult::notInPackage, and nothing of it goes
// in. The backup is checked whole before the package is touched. `package` describes and holds
// the new package afterwards; a backup that names no resource of it (RestoreResult::restored 0)
// leaves the package untouched. Fails as every rewrite does, and, touching nothing, with
//   kNotAPackage  the backup is no package, or is marked unusable (Subject::kBackup)
//   kOutOfRange   an item's data lies outside the backup (Subject::kBackup, `name` the item's)
Result<RestoreResult> Restore(Package& package, const std::filesystem::path& backup,
                              const RewriteOptions& options = {});

// ---- Applying a mod -----------------------------------------------------------------------
//
// A mod is a package of resources that replace some of another package's and may add others.

struct ApplyOptions : RewriteOptions {
  // The new package goes here, and the package stays as it is; without it, in place.
  std::optional<std::filesystem::path> target;
  // A backup package of the contents replaced, as Replace writes one: Restore of it takes the
  // mod off again. It holds nothing of the names added, which Restore leaves in the package.
  std::optional<std::filesystem::path> backup;
  // The mod's names the package does not have are added, after the last resource, in the mod's
  // order; without it they are left out.
  bool add = false;
  // In place, only what changes is written, as ReplaceOptions::patch has it (and with its
  // warnings). It cannot add names: with `add` it is refused (kOther), touching nothing.
  bool patch = false;
};

struct ApplyResult {
  int replaced = 0;  // the package's resources that took the mod's contents
  // Each name of the mod (its first item, in mod order) that no resource of the package has:
  // added with ApplyOptions::add, else left out.
  std::vector<std::string> notInPackage;
};

// Writes the package anew, as one rewrite, with every resource whose name `mod` has taking the
// mod's contents for it: of two items of one name in the mod, the first, as Find gives it; two
// resources of one name in the package both take it. The mod is read through its own open file.
// In place, `package` describes and holds the new package afterwards. Fails as every rewrite
// does, and, touching nothing, with
//   kSameFile     the mod is the package's own file, or the target or the backup is the mod's
//                 (Subject::kResourceFile, the mod's path) or the package's
//   kNoFile       the mod was built, not opened (Subject::kResourceFile)
//   kNotFound     no resource has a name of the mod, and nothing is added (Subject::kResourceFile,
//                 the mod's path)
//   kOther        `patch` with `target` (Subject::kTarget) or with `add` (Subject::kPackage)
//   kUnsafeName   with `add`: a name to add that extraction would refuse (Subject::kPackage,
//                 `name` it)
// and, as the mod is read, with what Package::ReadAt fails with, about Subject::kResourceFile.
Result<ApplyResult> Apply(Package& package, const Package& mod, const ApplyOptions& options = {});

// ---- Adding, removing and renaming ------------------------------------------------------
//
// Rewrites as Replace is one. In place, `package` describes and holds the new package
// afterwards. Each fails as every rewrite does, and refuses, touching nothing, a name that would
// not do, with Subject::kPackage, the package's path and the `name`:
//   kUnsafeName      extraction would refuse the name on either family of systems
//   kTooLong         the name is longer than a package holds (65,536 bytes)
//   kExists          the package has the name already
//   kDuplicateName   the name is given twice in one call
//   kNotFound        no resource has the name

// A new resource named `name`, holding the contents of `file`.
struct Addition {
  std::string name;
  std::filesystem::path file;
};

struct AddOptions : RewriteOptions {
  // The new package goes here, and the package stays as it is; without it, in place.
  std::optional<std::filesystem::path> target;
  // A name the package has is not refused: every resource of that name takes the file, as with
  // Replace.
  bool replace = false;
  // A backup package of the contents replaced, as Replace writes one.
  std::optional<std::filesystem::path> backup;
};

// Writes the package anew with a resource after the last one for each addition, in the order
// given (with `replace`, a name the package has is replaced where it stands instead). A package
// the files would take past its 2 GiB limit is found before any file is moved (kTooLarge).
Result<void> Add(Package& package, const std::vector<Addition>& additions,
                 const AddOptions& options = {});

struct RemoveOptions : RewriteOptions {
  std::optional<std::filesystem::path> target;  // as AddOptions::target
  // A backup package of every resource removed, one item each, in directory order: Restore
  // cannot put them back (it refills existing names only), but Add can.
  std::optional<std::filesystem::path> backup;
};

// Writes the package anew without any resource of each of `names`.
Result<void> Remove(Package& package, const std::vector<std::string>& names,
                    const RemoveOptions& options = {});

struct RenameOptions : RewriteOptions {
  std::optional<std::filesystem::path> target;  // as AddOptions::target
};

// Writes the package anew with every resource named `from` named `to`, which is checked as an
// added name is (`to` equal to `from` is a name the package has: kExists).
Result<void> Rename(Package& package, std::string_view from, std::string_view to,
                    const RenameOptions& options = {});

}  // namespace tzk
