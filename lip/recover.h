// Putting a lip file back after a rewrite of it was interrupted.
//
// A lip rewrite moves the file to "liptmp.lip" in the working directory and writes the new file
// at its path, keeping a note of what it does beside the copy ("liptmp.lip.note"). Cut short, it
// leaves the copy behind, and every later lip rewrite in that directory refuses to start.
#pragma once

namespace tzk::lip {

enum class Recovered {
  kNothing,      // nothing was changed, and one line says why
  kMovedBack,    // the original lip file is back at its path
  kKeptNew,      // the rewrite had finished: its new file stays, "liptmp.lip" is gone
  kNoteCleared,  // only the note was left, and it is gone
};

// With a note that describes the two files as they stand, finishes what the rewrite left: keeps
// the new file when the rewrite had made it durable, puts the original back otherwise. Without
// one, moves "liptmp.lip" back only when nothing, or an empty file, stands at `lipPath`: a lip
// file has no structure that would tell a partial one from a whole one, so when both stand the
// user decides.
Recovered RecoverLip(const char* lipPath);

}  // namespace tzk::lip
