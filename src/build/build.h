// tzk::Build for paths as the tools take them.
#pragma once

#include <tzk/build.h>

#include <cstdint>
#include <string>

#include "format/format.h"

namespace tzk::build {

// `limit` is where the package must end, its directory and trailer included: the format's own
// limit, so that a reader that seeks with signed 32-bit positions reaches every byte, or a
// smaller one that lets a test fill a package without writing 2 GiB.
Result<BuildResult> BuildAt(const std::string& packagePath, const std::string& sourceDir,
                            const BuildOptions& options, std::int64_t limit = format::kMaxOffset);

// How the errors of a build to standard output name the package.
inline constexpr const char* kStandardOutput = "(standard output)";

// Builds the package straight into the process's standard output, as it is: nothing is staged,
// and a build that fails part way has written the first part of a package, without the directory
// and trailer, which come last. Whoever reads the stream checks the exit status.
Result<BuildResult> BuildToStandardOutput(const std::string& sourceDir, const BuildOptions& options,
                                          std::int64_t limit = format::kMaxOffset);

}  // namespace tzk::build
