// Checking a package file beyond what Package::Open refuses, and recovering what an interrupted
// rewrite left.
#pragma once

#include <tzk/error.h>
#include <tzk/recovered.h>

#include <filesystem>
#include <vector>

namespace tzk {

// One problem of a package file, its ErrorCode saying which; `name` is the entry's, for the
// problems of an entry:
//   kOpenError (kNotFound)  the file cannot be opened: nothing else is known then
//   kReadError (kCancelled) the file cannot be read: nothing else is known then
//   kNoMemory               the memory to check it could not be had: nothing else is known then
//   kInexactName            the path has no exact form in the system code page (Windows)
//   kNotAPackage            the trailer or directory does not fit the file
//   kUnusable               whole, but marked as not to be used
//   kNotWhole               the records stop short of the trailer
//   kOutOfRange             an entry's data runs past the data area
//   kOverlap                an entry's data shares bytes with an entry's before it
//   kUnsafeName             extraction would refuse an entry's name
//   kNotPortable            asked for (VerifyOptions::portable): extraction here would take the
//                           name, on the other family of systems refuse it
// and the notes, which are not problems (IsNote):
//   kCaseOnly               a name differs from an earlier one only in case
//   kDuplicateName          a name is held by an earlier entry too
//   kDeadBytes              bytes nothing uses, `bytes` their total
//
// Dead bytes are the bytes of the file that no entry's data, no record of the directory and not
// the trailer covers, counted once however many entries share bytes: what patches leave behind
// (ReplaceOptions::patch), the space of a patch cut short among them. They are the last note;
// none when there are none, nor for a package with kNotWhole or kOutOfRange, whose directory
// says nothing of what is dead. A patch cut short (a kill, a power cut) leaves the old package
// with the space it had taken at its end, after the records, which then end in a copy of the
// trailer: that space is dead bytes too. Records that stop short of the trailer in any other way
// are kNotWhole.
using Problem = Error;

struct VerifyOptions {
  // Also a kNotPortable for each name that extraction would refuse on the other family of
  // systems (on POSIX systems: Windows).
  bool portable = false;
};

// Every problem of the package at `path`, in file order then entry order; empty when it is
// sound.
std::vector<Problem> Verify(const std::filesystem::path& path, const VerifyOptions& options = {});

// True for the notes among problems: kCaseOnly, kDuplicateName, kDeadBytes.
bool IsNote(const Problem& problem);

// Finishes what an interrupted rewrite of `package` left. Beside the package: the staged files of
// rewrites whose process has ended, owned by this user (for root, by the package's owner), are
// removed, and where nothing stands at the package's path, the one original such a rewrite moved
// aside beside it is put back. In the working directory: "tmp.tzk" and its note "tmp.tzk.note",
// which the package object's rewrites leave when cut short. They are acted on only when both are
// regular files with one name, owned by this process's user (root: also by the owner of the file
// at the package's path, or of its directory when nothing stands there), that no one else may
// write; with a note, only when the note names this package and records the copy's identity; and
// only when the copy is a whole, usable package. What lands at the package's path is then the
// very file that was checked, with the mode the note recorded.
//
// Fails, changing nothing in the working directory, with
//   kNothingToDo     no "tmp.tzk" nor note, and no staged file
//   kOpenError       Subject::kTemporary or kNote: it cannot be looked at; Subject::kPackage:
//                    what stands at the package's path cannot be read, and might be the only
//                    whole copy
//   kSameFile        the package is "tmp.tzk" itself
//   kNotOwned        another user owns the copy or its note, or others may write it
//   kNotRegular      the copy or its note is a link or has more than one name
//   kChanged         the note describes another file
//   kNotThisFile     the note names another package, `name`
//   kNotWhole        the copy is no whole, usable package
//   kBothWhole       both the package and the copy are whole
//   kMoveBackFailed  `path` is the copy, still whole
//   kInexactName     the path has no exact form in the system code page (Windows)
//   kNoMemory        the memory to check the files could not be had
Result<Recovered> Recover(const std::filesystem::path& package);

}  // namespace tzk
