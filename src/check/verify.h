// tzk::Verify for paths as the tools take them, and for a package file open already.
#pragma once

#include <tzk/check.h>

#include <string>
#include <vector>

#include "platform/fs.h"

namespace tzk::verify {

// tzk::Verify, for a path as the tools take it.
std::vector<tzk::Problem> Problems(const std::string& packagePath,
                                   const VerifyOptions& options = {});
// The same for the package open in `file`, as `packagePath`; `file` stays open, its position
// anywhere.
std::vector<tzk::Problem> Problems(platform::File& file, const std::string& packagePath,
                                   const VerifyOptions& options = {});
// True when none of `problems` says the file is unreadable or not a whole package.
bool IsWhole(const std::vector<tzk::Problem>& problems);

}  // namespace tzk::verify
