// The one line the package object, and the tzk tool with it, says for each Error and warning of
// the core's package operations: the same words whichever of the two ran the operation.
#pragma once

#include <tzk/tzk.h>

#include <string>

namespace tzk::lines {

// Before each resource an extraction writes.
inline constexpr const char* kExtracting = "Extracting: %s\n";
// A replacement asked for a name that no resource has.
inline constexpr const char* kUnknownName =
    "OstraneTzk: Warning: The file that needs to be replaced does not exist: %s\n";

void SayOpen(const Error& error);            // opening a package (open.cpp)
void SayBuildWarning(const Error& warning);  // a file or directory left out (build.cpp)
void SayBuildFailure(const Error& error);    // what ended a build (build.cpp)
// The last line of a build that met a full package: how many files did not fit and were left
// out (nothing when there were none).
void SayBuildEnd(const BuildResult& result);
// False for the warnings of a build about a name it packed, true for a file or directory left out.
bool LeavesOut(const Error& warning);
void SayExtract(const Error& error);      // a resource not extracted (extract_face.cpp)
void SayRewrite(const Error& error);      // replace and restore (rewrite_face.cpp)
void SayProblem(const Problem& problem);  // verify (verify.cpp)
// The line SayProblem says for `problem`, as it would be printed but without its line end.
std::string ProblemLine(const Problem& problem);
// What kept `packagePath` from being recovered (recover.cpp).
void SayRecover(const Error& error, const std::string& packagePath);

}  // namespace tzk::lines
