// Rewriting a file through a temporary copy, so that a failure at any point leaves the file as
// it was.
//
// Begin moves the file aside under a temporary name (never over something already there: that
// may be the only copy of another file, left by an interrupted run), then opens the copy for
// reading and the file's own path for writing. The caller copies from source() to target() and
// calls Commit, which flushes the new file to stable storage before the copy is deleted. Any
// other way out, an early return included, rolls back: both files are closed and the copy is
// moved back over whatever partial output stands at the path.
#pragma once

#include <string>

#include "platform/fs.h"

namespace tzk::platform {

class Rewrite {
 public:
  enum class BeginResult {
    kOk,
    kTempInTheWay,      // something already has the temporary name; nothing was touched
    kCannotMoveAside,   // the file could not be moved (it is missing, say); nothing was touched
    kCannotOpenSource,  // the copy could not be opened; it has been moved back
    kCannotOpenTarget,  // the path could not be opened for writing; the copy has been moved back
    kRollBackFailed,    // opening failed and the copy could not be moved back: it is whole under
                        // the temporary name
  };
  enum class CommitResult {
    kOk,
    kWriteFailed,     // the new file could not be made durable; nothing is committed
    kTempNotRemoved,  // the new file is in place, but the copy is still there
  };

  Rewrite() = default;
  ~Rewrite();
  Rewrite(const Rewrite&) = delete;
  Rewrite& operator=(const Rewrite&) = delete;

  BeginResult Begin(const std::string& path, const std::string& tempPath);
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
  std::string path_;
  std::string tempPath_;
  File source_;
  File target_;
  bool movedAside_ = false;
  bool tempLeft_ = false;   // committed, but the copy could not be deleted
  bool flushed_ = false;    // the new file is durable and closed, the copy still there
  bool abandoned_ = false;  // the move back failed: the copy stays under the temporary name
};

}  // namespace tzk::platform
