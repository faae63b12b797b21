// The one line the package object and the lip object, and the tzk tool with them, say for each
// Error and warning of the core: the same words whichever of them ran the operation. Every line
// they print is in lines.cpp; each carries the path or name at fault through its one "%s", and
// goes out through platform::Print.
#pragma once

#include <tzk/build.h>
#include <tzk/check.h>
#include <tzk/error.h>
#include <tzk/package/verify.h>

#include <string>
#include <string_view>

namespace tzk::lines {

// ---- Packages

void SayOpen(const Error& error);            // opening a package
void SayBuildWarning(const Error& warning);  // a file or directory left out of a build
void SayBuildFailure(const Error& error);    // what ended a build
// The last line of a build that met a full package: how many files did not fit and were left
// out (nothing when there were none).
void SayBuildEnd(const BuildResult& result);
// False for the warnings of a build about a name it packed, true for a file or directory left out.
bool LeavesOut(const Error& warning);
void SayExtract(const Error& error);  // a resource not extracted
void SayRewrite(const Error& error);  // what ended a rewrite (replace, restore), or its warning
// What kept `packagePath` from being recovered.
void SayRecover(const Error& error, const std::string& packagePath);

// A problem of verify with the line that tells it.
verify::Report Reported(const Problem& problem);
void SayProblem(const Problem& problem);
// The line SayProblem says for `problem`, as it would be printed but without its line end.
std::string ProblemLine(const Problem& problem);

// Lines of no Error; each prints what it is given as it is.
void SayExtracting(std::string_view shownName);  // before each resource an extraction writes
void SayUnknownName(const char* name);           // a replacement of a name no resource has
void SayReplacementMissing(const char* file);    // a replacement without its file
void SayCannotOpen(const char* path);            // a package to open without a path
void SayNoMemory(const char* path);              // memory an operation could not have
void SayNoMemoryForRewrite(const char* path);    // the same for a rewrite: nothing was changed

// ---- Lip files

// The lip operation an Error comes from; several may share a line.
enum class LipOperation : unsigned {
  kReadPlainText = 1,
  kReadSpeakerName = 2,
  kSetText = 4,
  kSetSpeakerName = 8,
  kRecover = 16,
};

// Says the line for `error`, which failed `operation` on the lip file at `path`, which the line
// names as given (but for the lines about the old file a rewrite moved aside for the new one on
// Windows, which name that file where it is). False, saying nothing, when no line is for it.
bool SayLipFailure(LipOperation operation, const Error& error, const std::string& path);
// The same for `warning`, which `operation` on the lip file at `path` went on after.
bool SayLipWarning(LipOperation operation, const Error& warning, const std::string& path);

}  // namespace tzk::lines
