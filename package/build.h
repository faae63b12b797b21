// tzk::Build for paths as the tools take them.
#pragma once

#include <cstdint>
#include <string>

#include "package/format.h"
#include "package/tzk.h"

namespace tzk::build {

// `limit` is where the package's data area must end: the format's own limit, or a smaller one
// that lets a test fill a package without writing 2 GiB.
Result<BuildResult> BuildAt(const std::string& packagePath, const std::string& sourceDir,
                            const BuildOptions& options, std::int64_t limit = format::kMaxOffset);

}  // namespace tzk::build
