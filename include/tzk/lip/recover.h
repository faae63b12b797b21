// The face of lip recovery for the tools: tzk::lip::Recover (<tzk/lip.h>) with its one line.
//
// OstraneLip's rewrites move the file to "liptmp.lip" in the working directory and write the new
// file at its path, keeping a note of what it does beside the copy ("liptmp.lip.note"). Cut
// short, one leaves the copy behind, and every later such rewrite in that directory refuses to
// start. The core's rewrites leave only a staged file beside the lip file, which recovering
// removes once its process has ended.
#pragma once

#include <tzk/recovered.h>

#include <optional>

namespace tzk::lip {

// Recovers the lip file at `lipPath` as tzk::lip::Recover does, saying what was done
// (<tzk/recovered.h>); no value, with one line said, when nothing was changed, and without a
// word for a null path.
std::optional<Recovered> RecoverLip(const char* lipPath);

}  // namespace tzk::lip
