// The frame both lip rewrites run in: the file is moved aside as "liptmp.lip" in the working
// directory, a copy step writes the new file from it, and the frame commits or puts the old file
// back, reporting whatever went wrong in one "LIP: " line.
#pragma once

#include <functional>
#include <string>

#include "platform/fs.h"

namespace tzk::lip {

constexpr const char* kTempName = "liptmp.lip";

enum class CopyOutcome {
  kWritten,     // the new file is complete: commit it
  kNoChange,    // the file is to stay as it was: put the copy back, and succeed
  kReadFailed,  // reading the copy failed
  kWriteFailed,
};

using CopyStep = std::function<CopyOutcome(platform::File& source, platform::File& target)>;

// True when the rewrite was committed, or when the step asked for no change and the file is back
// as it was. On false one line has been printed, and the file is whole: at `path` with its old
// bytes, or, as that line says, under the temporary name.
bool RewriteLip(const std::string& path, const CopyStep& copy);

// Whether `value` can be written as one line of a lip file: it is given, and holds no CR or LF.
bool FitsOneLine(const char* value);

}  // namespace tzk::lip
