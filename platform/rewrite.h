// Rewriting a file through a temporary copy, so that a failure at any point leaves the file as
// it was.
//
// Begin opens the file and holds it from then on: the caller's check of what it is, its
// permissions and every byte of the new file come through that handle, whatever happens at the
// path. It then moves the file aside under a temporary name (never over something already
// there: that may be the only copy of another file, left by an interrupted run; across file
// systems the move is a copy, which the handle still tells apart from another file), and
// creates the new file at the path exclusively, so that nothing that appears there meanwhile, a
// link above all, is written through. The caller copies from source() to target() and calls
// Commit, which flushes the new file to stable storage before the copy is deleted. Any other way
// out, an early return included, rolls back: both files are closed and the copy is moved back,
// replacing only this rewrite's own partial output.
//
// Beside the temporary copy the rewrite keeps a note (the temporary name + ".note"), written
// before anything moves: which path it rewrites and what the original was (identity and size),
// and, once the new file is on stable storage, what the new file is. The note goes last. A run
// cut short leaves it behind, and RecoverByNote then knows which of the two files was meant to
// stay.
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
    kCannotOpenSource,  // what was opened could not be read for its permissions; nothing was
                        // touched
    kRefused,           // the caller's check refused the file; nothing was touched
    kReadOnly,          // the file is marked read-only (File::IsReadOnly); nothing was touched
    kCannotOpenTarget,  // the new file could not be created at the path; the copy has been moved
                        // back
    kRollBackFailed,    // creating failed and the copy could not be moved back (something else
                        // stands at the path now): it is whole under the temporary name
  };
  enum class CommitResult {
    kOk,
    kWriteFailed,     // the new file could not be made durable; nothing is committed
    kTempNotRemoved,  // the new file is in place, but the copy is still there. The note beside
                      // the copy marks the new file as the one to keep, so recovering keeps it;
                      // one that could not be marked is deleted, so that recovering leaves both
                      // files to the user (should that fail too, recovering puts the copy back)
    kNoteNotRemoved,  // the new file is in place and the copy gone, but the note is still there
  };

  Rewrite() = default;
  ~Rewrite();
  Rewrite(const Rewrite&) = delete;
  Rewrite& operator=(const Rewrite&) = delete;

  // `check`, when given, looks at the opened file before anything is moved (that it is the file
  // the caller read before, say) and returns false, having said why, to refuse it.
  using Check = std::function<bool(File&)>;
  BeginResult Begin(const std::string& path, const std::string& tempPath,
                    const Check& check = nullptr);
  File& source() { return source_; }
  File& target() { return target_; }

  // Makes the new file durable and closes it; the rewrite can still be rolled back. For callers
  // that have other files to put in place before the old copy goes.
  bool Flush();
  // Flushes when that has not been done, then deletes the copy.
  CommitResult Commit();
  // Puts the file back as it was, trying the move back twice. False when the copy could not be
  // moved back: it then stays whole under the temporary name for good (this frame makes no
  // further attempt, so what the caller reports stays true). Does nothing once committed or
  // when nothing was moved.
  bool RollBack();
  // After a Commit that returned kTempNotRemoved: moves the copy, still whole under the temporary
  // name, back over the new file, so that the file is as it was before Begin and nothing is left
  // under the temporary name. For callers that must not leave a stray copy behind (a fixed
  // temporary name left over blocks every later rewrite). False when that move failed: the new
  // file then stays at the path and the copy under the temporary name. Does nothing (true)
  // otherwise.
  bool Undo();

 private:
  // Moves the copy back to the path, over nothing or over this rewrite's own new file only.
  bool MoveBack();
  // Removes the note, once nothing it describes is left.
  void DropNote();

  std::string path_;
  std::string tempPath_;
  File source_;
  File target_;
  File note_;
  bool noted_ = false;  // the note exists
  FileId made_;         // the new file's identity, once created
  std::int64_t madeSize_ = 0;
  bool madeTarget_ = false;
  bool movedAside_ = false;
  bool tempLeft_ = false;    // committed, but the copy could not be deleted
  bool markedDone_ = false;  // the note says the new file is the one to keep
  bool flushed_ = false;     // the new file is durable and closed, the copy still there
  bool abandoned_ = false;   // the move back failed: the copy stays under the temporary name
};

// What a rewrite's note says.
struct RewriteNote {
  std::string path;  // the path rewritten, as it was given
  FileId original;
  std::int64_t originalSize = 0;
  bool done = false;  // the new file had reached stable storage
  FileId made;
  std::int64_t madeSize = 0;
};

// The name of the note kept beside `tempPath`.
std::string NoteNameFor(const std::string& tempPath);

// Reads the note beside `tempPath`. False when there is none, or it cannot be read or is not one.
bool ReadRewriteNote(const std::string& tempPath, RewriteNote* note);

enum class NoteRecovery {
  kNoNote,      // no note, or one that does not describe `path` and `tempPath` as they stand:
                // nothing was changed, and the caller decides as it would without one
  kKeptNew,     // the rewrite had finished: the new file stays, the copy and the note are gone
  kPutBack,     // the rewrite had not finished: the original is back at the path
  kStaleNote,   // the note was all that was left, and it is gone
  kMoveFailed,  // what had to be moved or deleted could not be; what is left is still whole
};
// Finishes what an interrupted rewrite of `path` through `tempPath` left, as its note says.
NoteRecovery RecoverByNote(const std::string& path, const std::string& tempPath);

}  // namespace tzk::platform
