/*
 * Refuses a rewrite whose files collide, comparing the files themselves through platform::SameFile
 * and returning at the first clash found.
 */
#include "edit/plan.h"

#include "common/error_from.h"
#include "format/format.h"
#include "platform/fs.h"

namespace tzk::rewrite {

namespace {

// Looks at the first `count` of `others` only; `count` must not exceed their size.
bool AnySame(const Named& file, const std::vector<Named>& others, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (platform::SameFile(file.path, others[i].path)) return true;
  }
  return false;
}

Error BothReadAndWritten(const Named& file) {
  return MakeError(ErrorCode::kSameFile, file.subject, file.path);
}

}  // namespace

Result<void> CheckOverlaps(const std::vector<Named>& read, const std::vector<Named>& written) {
  for (std::size_t i = 0; i < written.size(); ++i) {
    // Passing `i` keeps an output from matching itself: written[2] is compared with written[0] and
    // written[1].
    if (AnySame(written[i], read, read.size()) || AnySame(written[i], written, i)) {
      return BothReadAndWritten(written[i]);
    }
  }
  return {};
}

Result<void> CheckNotWritten(const std::vector<Named>& inputs, const std::vector<Named>& outputs) {
  for (const Named& input : inputs) {
    // Here the error names the input, not the output it matches.
    if (AnySame(input, outputs, outputs.size())) return BothReadAndWritten(input);
  }
  return {};
}

}  // namespace tzk::rewrite
