// The face of lip recovery for the tools: tzk::lip::Recover (<tzk/lip.h>) with its one line.
//
// OstraneLip's rewrites move the file to "liptmp.lip" in the working directory and write the new
// file at its path, keeping a note of what it does beside the copy ("liptmp.lip.note"). Cut
// short, one leaves the copy behind, and every later such rewrite in that directory refuses to
// start. The core's rewrites leave only a staged file beside the lip file, which recovering
// removes once its process has ended.
#pragma once

namespace tzk::lip {

enum class RecoverOutcome {
  kNothing,        // nothing was changed, and one line says why
  kMovedBack,      // the original lip file is back at its path
  kKeptNew,        // the rewrite had finished: its new file stays, "liptmp.lip" is gone
  kNoteCleared,    // only the note was left, and it is gone
  kStagedRemoved,  // only staged files of killed rewrites were left, and they are gone
};

// Recovers the lip file at `lipPath` as tzk::lip::Recover does, printing one line when nothing
// was changed; a null path changes nothing without a word.
RecoverOutcome RecoverLip(const char* lipPath);

}  // namespace tzk::lip
