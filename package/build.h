// tzk::Build for paths as the tools take them.
#pragma once

#include <string>

#include "package/tzk.h"

namespace tzk::build {

Result<BuildResult> BuildAt(const std::string& packagePath, const std::string& sourceDir,
                            const BuildOptions& options);

}  // namespace tzk::build
