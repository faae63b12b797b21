// The lines the lip faces (OstraneLip, RecoverLip) print for the core's Errors and warnings.
// Each line carries the lip file's path through its one "%s", but for the two about the old file
// a rewrite moved aside for the new one (Windows), which name that file where it is.
#pragma once

#include <tzk/tzk.h>

#include <string>

namespace tzk::lip {

// The face operation an Error comes from; several may share a line.
enum class Operation : unsigned {
  kReadPlainText = 1,
  kReadSpeakerName = 2,
  kSetText = 4,
  kSetSpeakerName = 8,
  kRecover = 16,
};

// Prints the line for `error`, which failed `operation` on the lip file at `path`.
void PrintFailure(Operation operation, const Error& error, const std::string& path);
// Prints the line for `warning`, which `operation` on the lip file at `path` went on after.
void PrintWarning(Operation operation, const Error& warning, const std::string& path);

}  // namespace tzk::lip
