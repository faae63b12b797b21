// lip::RecoverLip: the core's lip::Recover, with the line OstraneLip's library says when nothing
// could be done (faces/lines.h).
#include <tzk/lip/recover.h>

#include <optional>
#include <string>

#include "faces/lines.h"
#include "lip/core.h"

namespace tzk::lip {

std::optional<Recovered> RecoverLip(const char* lipPath) {
  if (lipPath == nullptr) return std::nullopt;
  const std::string path = lipPath;
  const Result<Recovered> recovered = detail::Recover(path);
  if (!recovered) {
    lines::SayLipFailure(lines::LipOperation::kRecover, recovered.error(), path);
    return std::nullopt;
  }
  return recovered.value();
}

}  // namespace tzk::lip
