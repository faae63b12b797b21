// The frame both lip rewrites run in (platform/rewrite.h): a copy step writes the new file from
// the old one, and the frame commits or leaves the old file as it was, returning whatever went
// wrong as one Error. The core writes the new file beside the lip file and moves it over the
// file when whole; OstraneLip keeps its own way, the file moved aside as "liptmp.lip" in the
// working directory while the new one is written at its path.
#pragma once

#include <tzk/progress.h>

#include <functional>
#include <string>

#include "lip/core.h"
#include "lip/line_io.h"
#include "platform/fs.h"

namespace tzk::lip {

enum class CopyOutcome {
  kWritten,     // the new file is complete: commit it
  kNoChange,    // the file is to stay as it was: put the copy back, and succeed
  kReadFailed,  // reading the copy failed
  kWriteFailed,
  kNoMemory,  // the step could not have the memory it needed
};

using CopyStep = std::function<CopyOutcome(platform::File& source, platform::File& target)>;

// True when the rewrite was committed, false when the step asked for no change and the file is
// as it was. On an Error the file is whole: at `path` with its old bytes, or, with
// kMoveBackFailed, under the temporary name. A rewrite that stands warns with
//   kNotRemoved  it left the note or the copy behind
//   kWriteError  its directory could not be flushed
Result<bool> RewriteLip(const std::string& path, const CopyStep& copy,
                        const WarningCallback& warning, Staging staging);

// What a copy step reads the old file through, named as the frame names that file: the lip file
// itself when the new one is staged beside it, the temporary copy when the file was moved aside.
inline FileSource ReadFrom(platform::File& source, const std::string& path, Staging staging) {
  return staging == Staging::kBeside ? FileSource(source, Subject::kLipFile, path)
                                     : FileSource(source, Subject::kTemporary, kLipTemp);
}

}  // namespace tzk::lip
