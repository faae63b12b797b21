// Rewriting a file so that a failure at any point leaves the file as it was, in one of two ways.
//
// Beside (BeginBeside): the new file is written under a staged name beside the file
// (StagedNameFor: `path`.partPID-XXXXXXXX), created exclusively, never through a link, open to
// its owner alone and then given the file's owner, group and mode. Commit flushes it, checks
// that the path still names the file that was opened, moves it over the file in one rename and
// flushes the directory. Until that rename every reader of the path, and whoever holds the file
// open, sees the old file whole; from it on, the new one. A run cut short leaves the file as it
// was and a staged file, which the next rewrite of that file removes once its process has ended
// (RemoveAbandonedStaged). Nothing is put anywhere but beside the file.
//
// Where the system cannot move a file over one that is open (MoveReplace fails with kInUse:
// Windows without renames of POSIX semantics), the old file moves aside first, under
// `path`.oldNNNN-XXXXXXXX beside it, the new one takes the path, and the old one is deleted;
// should the new one not get there, the old one is moved back. Between the two moves nothing
// stands at the path: a run cut short right then leaves the old file whole under that name and
// the new one whole under its staged name, and nothing removes either of them.
//
// Aside (Begin): the file moves aside under a temporary name (never over something already
// there: that may be the only copy of another file, left by an interrupted run), and the new
// file is created at the path exclusively, so that nothing that appears there meanwhile, a link
// above all, is written through. Before it leaves its path the file is made open to its owner
// alone, through the handle held on it: the temporary name may be in a directory others can
// read. Where the temporary name is on another file system, the copy is made by this frame,
// created open to its owner alone, from the handle. The new file gets the old one's owner, group
// and mode; a roll back puts the old file back, its mode again as it was.
//
// Either way Begin opens the file and holds it from then on: the caller's check of what it is,
// its permissions and every byte of the new file come through that handle, whatever happens at
// the path. The caller copies from source() to target() and calls Commit. Any other way out, an
// early return included, rolls back.
//
// Aside, the rewrite keeps a note beside the temporary copy (the temporary name + ".note", open
// to its owner alone), written before anything moves: which path it rewrites, what the original
// was (identity, size, owner, group and mode), what the copy is where it is not the original
// itself, and, once the new file is on stable storage, what the new file is. The note goes last.
// A run cut short leaves it behind, and RecoverAside then knows which of the two files was meant
// to stay.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace tzk::platform {

class Rewrite {
 public:
  enum class BeginResult {
    kOk,
    kTempInTheWay,      // something already has the temporary name; nothing was touched
    kCannotMoveAside,   // the file could not be opened or moved (it is missing, say); nothing
                        // was touched
    kCannotOpenSource,  // what was opened could not be read for its permissions, or not be made
                        // open to its owner alone; nothing was touched
    kRefused,           // the caller's check refused the file; nothing was touched
    kReadOnly,          // the file is marked read-only (File::IsReadOnly); nothing was touched
    kCannotOpenTarget,  // the new file could not be created (at the path, or beside it); the
                        // file is as it was
    kRollBackFailed,    // creating failed and the copy could not be moved back (something else
                        // stands at the path now): it is whole under the temporary name
  };
  enum class CommitResult {
    kOk,
    kWriteFailed,     // the new file could not be made durable, or not be moved over the file;
                      // nothing is committed
    kChanged,         // beside: the path no longer names the file that was opened; nothing is
                      // committed
    kTempNotRemoved,  // aside: the new file is in place, but the copy is still there. The note
                      // beside the copy marks the new file as the one to keep, so recovering
                      // keeps it; one that could not be marked is deleted, so that recovering
                      // leaves both files to the user (should that fail too, recovering puts
                      // the copy back)
    kNoteNotRemoved,  // aside: the new file is in place and the copy gone, but the note is still
                      // there
    kNotFlushed,      // beside: the new file is in place, but its directory could not be
                      // flushed: a power cut may yet bring back the old file, whole
    kOldNotRemoved,   // beside: the new file is in place, but the old one, moved aside for it,
                      // could not be deleted: it is whole at keptPath()
  };

  Rewrite() = default;
  ~Rewrite();
  Rewrite(const Rewrite&) = delete;
  Rewrite& operator=(const Rewrite&) = delete;

  // `check`, when given, looks at the opened file before anything is made or moved (that it is
  // the file the caller read before, say) and returns false, having said why, to refuse it.
  using Check = std::function<bool(File&)>;
  // The new file beside the file at `path`.
  BeginResult BeginBeside(const std::string& path, const Check& check = nullptr);
  // The file aside as `tempPath`, the new file at `path`.
  BeginResult Begin(const std::string& path, const std::string& tempPath,
                    const Check& check = nullptr);
  File& source() { return source_; }
  File& target() { return target_; }
  // Where the new file is until Commit: its staged name beside the file, or (aside) the path.
  const std::string& newPath() const { return beside_ ? staged_ : path_; }
  // Where the old file is kept whole after a RollBack that returned false: the temporary name
  // (aside), or the name beside the file it was moved aside under for the new one (beside, which
  // also names the old file a kOldNotRemoved left).
  const std::string& keptPath() const { return beside_ ? oldPath_ : tempPath_; }

  // Makes the new file durable and closes it; the rewrite can still be rolled back. For callers
  // that have other files to put in place before the new file takes the old one's place. Beside,
  // it also checks that the path still names the file opened, as it was (false, and Changed(),
  // when it does not).
  bool Flush();
  bool Changed() const { return changed_; }
  // Flushes when that has not been done, then puts the new file in place: beside, by moving it
  // over the file; aside, by deleting the copy.
  CommitResult Commit();
  // Puts the file back as it was: beside, the staged file is removed; aside, the old file is
  // put back, trying twice. False when the copy could not be moved back: it then stays whole
  // under the temporary name for good (this frame makes no further attempt, so what the caller
  // reports stays true); beside, when a commit that moved the old file aside could not move it
  // back, it stays whole at keptPath(). Does nothing once committed or when nothing was moved.
  bool RollBack();
  // Aside, after a Commit that returned kTempNotRemoved: puts the copy, still whole under the
  // temporary name, back over the new file, so that the file is as it was before Begin and
  // nothing is left under the temporary name. For callers that must not leave a stray copy
  // behind (a fixed temporary name left over blocks every later rewrite). False when that failed:
  // the new file then stays at the path and the copy under the temporary name. Does nothing
  // (true) otherwise.
  bool Undo();

 private:
  // Opens the file at the path as the source and learns what the rewrite keeps of it, its
  // permissions and identity; refuses one marked read-only, then asks `check`. kOk, or why not,
  // the source closed again.
  BeginResult HoldSource(const Check& check);
  void Reset();
  BeginResult MoveAside();
  BeginResult CopyAside();
  bool PutCopyBackInFreedRoom(bool ours);
  // Puts the held original back at the path, over nothing or over this rewrite's own new file
  // only, and gives it its mode again.
  bool PutBack();
  CommitResult CommitBeside();
  // After MoveReplace refused with kInUse: moves the old file aside, the new one to the path, and
  // the old one back should that fail (abandoned_ when it cannot be). True when the new file is
  // in place.
  bool MoveInPastOld();
  // Appends `line` to the note, on stable storage.
  bool Note(const std::string& line);
  // Removes the note, once nothing it describes is left.
  void DropNote();

  bool beside_ = false;
  std::string path_;
  std::string tempPath_;
  std::string staged_;   // beside: the new file's name until it is moved over the file
  std::string oldPath_;  // beside: where the old file was moved aside for the new one
  File source_;
  File target_;
  File note_;
  Permissions old_;  // the file's permissions when it was opened
  FileId original_;
  std::int64_t originalSize_ = 0;
  FileId copy_;           // aside: what stands under the temporary name, the original or a copy
  bool private_ = false;  // aside: the original was made open to its owner alone
  bool noted_ = false;    // the note exists
  FileId made_;           // the new file's identity, once created
  std::int64_t madeSize_ = 0;
  bool madeTarget_ = false;
  bool movedAside_ = false;  // aside: the original has left its path; beside: staged file made
  bool tempLeft_ = false;    // committed, but the copy could not be deleted
  bool markedDone_ = false;  // the note says the new file is the one to keep
  bool flushed_ = false;     // the new file is durable and closed, not yet in place
  bool abandoned_ = false;   // the move back failed: the copy stays under the temporary name,
                             // or beside, the old file at oldPath_
  bool changed_ = false;     // beside: another file had taken the path by the flush
};

// Removes the staged files a rewrite or an extraction cut short left beside `path`: only names of
// the exact StagedNameFor form for this `path`, each a regular file with one name (never through
// a link), owned by `owner` (not told on Windows), whose process has ended on this machine. A
// live process's staged file, and anything the system cannot tell about, is left alone. How many
// were removed.
int RemoveAbandonedStaged(const std::string& path, std::uint32_t owner);

// Puts back the old file that a rewrite beside `path` moved aside (OldNameFor) and was cut short
// before the new one took the path, on a system where a file cannot be moved over one that is
// open (Windows): only when nothing stands at `path`, and only the one regular file of the exact
// form for this `path` (never through a link), owned by `owner`, whose process has ended. True
// when it is back at `path`, its name beside it then in `*from`; false, nothing moved, otherwise
// (several such files are left to the user, as is any the system cannot tell about).
bool PutBackAbandonedOld(const std::string& path, std::uint32_t owner, std::string* from);
// The old file PutBackAbandonedOld would put back, its path in `*old`; false when there is none.
bool FindAbandonedOld(const std::string& path, std::uint32_t owner, std::string* old);

// The user whose staged files beside `path` may be removed, and whose leftovers a recover may
// act on: this process's user, or for root the owner of what stands at `path` (of its directory
// when nothing does). False when that cannot be learnt.
bool OwnerFor(const std::string& path, std::uint32_t* owner);

// What a rewrite's note says.
struct RewriteNote {
  std::string path;  // the path rewritten, as it was given
  FileId original;
  std::int64_t originalSize = 0;
  bool hasMode = false;  // notes of earlier versions recorded no permissions
  Permissions mode;      // the original's owner, group and permission bits
  bool copied = false;   // the copy is not the original but a copy of it, `copy`
  FileId copy;
  std::int64_t copySize = 0;
  bool done = false;  // the new file had reached stable storage
  FileId made;
  std::int64_t madeSize = 0;
};

// The name of the note kept beside `tempPath`.
std::string NoteNameFor(const std::string& tempPath);

// Reads the note beside `tempPath`. False when there is none, or it cannot be read or is not one.
bool ReadRewriteNote(const std::string& tempPath, RewriteNote* note);
// The same from the note open in `file`.
bool ReadRewriteNote(File& file, RewriteNote* note);

// What stands at the path, for a recover without a note to go by.
enum class Standing {
  kMissing,      // nothing
  kReplaceable,  // nothing whole: an empty or partial new file
  kWhole,        // a whole file, which may be the one to keep
  kUnknown,      // it cannot be read, and might be the only whole copy
};

struct RecoverRules {
  // Whether the copy, open, is whole enough to be put back; null: any regular file is.
  std::function<bool(File&)> copyIsWhole;
  // Without a note that describes the two files: what stands at the path.
  std::function<Standing(const std::string&)> standing;
};

enum class Recovery {
  kKeptNew,     // the rewrite had finished: the new file stays, the copy and the note are gone
  kPutBack,     // the rewrite had not finished: the original is back at the path
  kStaleNote,   // the note was all that was left, and it is gone
  kNoCopy,      // neither the copy nor the note stands; nothing was changed
  kSameFile,    // the path is the temporary name itself; nothing was changed
  kNotOwned,    // `culprit` belongs to a user other than OwnerFor's (and this process's), or
                // others may write it; nothing was changed
  kNotPlain,    // `culprit` is a link, not a regular file, or has more than one name; nothing
                // was changed
  kOtherFile,   // the note describes another file than the copy; nothing was changed
  kOtherPath,   // the note names another path (`note.path`); nothing was changed
  kNotWhole,    // the copy is not whole (RecoverRules::copyIsWhole); nothing was changed
  kBothWhole,   // without a note: both the copy and the file at the path are whole
  kUnknown,     // without a note: what stands at the path cannot be read
  kCannotLook,  // `culprit` could not be looked at or read; nothing was changed
  kMoveFailed,  // what had to be moved or deleted could not be; what is left is still whole
};
struct RecoverReport {
  Recovery result = Recovery::kNoCopy;
  std::string culprit;  // the file a refusal is about
  RewriteNote note;     // kOtherPath: the note read
};

// Finishes what an interrupted rewrite of `path` aside through `tempPath` left, as its note says,
// or without one as `rules` decide. Acts only on a copy and a note that are regular files with
// one name, owned by this process's user (root: also by OwnerFor's user), that no one else may
// write, and, with a note, only on the copy whose identity the note records. What lands at the
// path is the very file that was checked, through the handle it was checked by (a name given to
// it there, or a copy made from it beside the path, moved over the path); the copy under the
// temporary name is removed only while it is still that file. The file put back gets the mode
// the note recorded.
RecoverReport RecoverAside(const std::string& path, const std::string& tempPath,
                           const RecoverRules& rules);

}  // namespace tzk::platform
