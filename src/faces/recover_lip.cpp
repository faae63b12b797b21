// lip::RecoverLip: the core's lip::Recover, with the line OstraneLip's library says when nothing
// could be done (faces/lines.h).
#include <tzk/lip/recover.h>

#include <string>

#include "faces/lines.h"
#include "lip/core.h"

namespace tzk::lip {

RecoverOutcome RecoverLip(const char* lipPath) {
  if (lipPath == nullptr) return RecoverOutcome::kNothing;
  const std::string path = lipPath;
  const Result<Recovered> recovered = detail::Recover(path);
  if (!recovered) {
    lines::SayLipFailure(lines::LipOperation::kRecover, recovered.error(), path);
    return RecoverOutcome::kNothing;
  }
  switch (recovered.value()) {
    case Recovered::kMovedBack:
      return RecoverOutcome::kMovedBack;
    case Recovered::kKeptNew:
      return RecoverOutcome::kKeptNew;
    case Recovered::kNoteCleared:
      return RecoverOutcome::kNoteCleared;
    case Recovered::kStagedRemoved:
      return RecoverOutcome::kStagedRemoved;
    case Recovered::kOldPutBack:
      return RecoverOutcome::kMovedBack;
  }
  return RecoverOutcome::kNothing;
}

}  // namespace tzk::lip
