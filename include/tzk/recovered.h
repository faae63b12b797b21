// What recovering after an interrupted rewrite did: the outcome of Recover (<tzk/check.h>) and
// of lip::Recover (<tzk/lip.h>) alike.
#pragma once

namespace tzk {

enum class Recovered {
  kMovedBack,      // the original is back at its path
  kKeptNew,        // the rewrite had finished: its new file stays, the copy is gone
  kNoteCleared,    // only the note was left (or the file had never left its path), and it is gone
  kStagedRemoved,  // there was no copy, but staged files that killed rewrites left beside the
                   // file, and they are gone
  kOldPutBack,     // nothing stood at the path, and the original, which a rewrite cut short
                   // between its two moves had moved aside beside it (Windows, where a file
                   // cannot be moved over one that is open), is back
};

}  // namespace tzk
