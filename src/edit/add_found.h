// tzk::Add for the files a walk of a tree found (tzk add --dir).
#pragma once

#include <tzk/edit.h>

#include <vector>

#include "platform/fs.h"

namespace tzk::edit {

// As tzk::Add, each addition's file checked, each time it is opened, to be the file of the same
// index in `identities`, as the walk that found it saw it. Fails as tzk::Add does, and with
//   kChanged  another file stands at an addition's path by then (a link or a directory on the
//             way swapped for one leading elsewhere): Subject::kResourceFile, its path; before
//             anything is moved when it shows at once
//   kOther    the two lists differ in length
Result<void> AddFound(Package& package, const std::vector<Addition>& additions,
                      const std::vector<platform::FileId>& identities, const AddOptions& options);

}  // namespace tzk::edit
