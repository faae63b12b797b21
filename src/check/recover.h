// tzk::Recover for paths as the tools take them.
#pragma once

#include <tzk/check.h>

#include <string>

namespace tzk::recover {

// tzk::Recover, for a path as the tools take it.
Result<Recovered> RecoverAt(const std::string& packagePath);

}  // namespace tzk::recover
