// The frame both lip rewrites run in: the file is moved aside as "liptmp.lip" in the working
// directory, a copy step writes the new file from it, and the frame commits or puts the old file
// back, returning whatever went wrong as one Error.
#pragma once

#include <functional>
#include <string>

#include "package/tzk.h"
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
// back as it was. On an Error the file is whole: at `path` with its old bytes, or, with
// kMoveBackFailed, under the temporary name. A rewrite that stands but left the note or the copy
// behind warns with kNotRemoved.
Result<bool> RewriteLip(const std::string& path, const CopyStep& copy,
                        const WarningCallback& warning);

}  // namespace tzk::lip
