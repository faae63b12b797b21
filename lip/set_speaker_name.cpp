// Writing the speaker name.
#include <cstdint>
#include <string>

#include "lip/line_io.h"
#include "lip/lip_rewrite.h"
#include "lip/messages.h"
#include "lip/ostrane_lip.h"
#include "platform/output.h"

namespace {

using tzk::lip::CopyOutcome;
using tzk::lip::LineScanner;
using tzk::platform::CopyRange;
using tzk::platform::CopyResult;
using tzk::platform::File;

CopyOutcome Outcome(CopyResult result) {
  switch (result) {
    case CopyResult::kOk:
      return CopyOutcome::kWritten;
    case CopyResult::kReadFailed:
      return CopyOutcome::kReadFailed;
    case CopyResult::kWriteFailed:
      return CopyOutcome::kWriteFailed;
  }
  return CopyOutcome::kReadFailed;
}

// The bytes before the first speaker line and from its line end on are copied as two blocks,
// byte for byte; only what that line holds before its line end is written anew, so the line end
// it had (none at the end of a file) stays. A file without one stays as it was.
CopyOutcome ReplaceSpeakerLine(const std::string& name, File& source, File& target) {
  LineScanner lines(source);
  if (!lines.Start()) return CopyOutcome::kReadFailed;
  std::string line;
  for (;;) {
    const std::int64_t lineStart = lines.Position();
    const LineScanner::Result got = lines.Next(&line);
    if (got == LineScanner::Result::kError) return CopyOutcome::kReadFailed;
    if (got == LineScanner::Result::kEnd) return CopyOutcome::kNoChange;
    if (!tzk::lip::Contains(line, "speaker_name ")) continue;

    const std::int64_t lineEnd = lineStart + static_cast<std::int64_t>(tzk::lip::LineEndAt(line));
    const CopyOutcome before = Outcome(CopyRange(source, 0, lineStart, target));
    if (before != CopyOutcome::kWritten) return before;
    const std::string speakerLine = "speaker_name " + name;
    if (!target.Write(speakerLine.data(), speakerLine.size())) return CopyOutcome::kWriteFailed;
    return Outcome(CopyRange(source, lineEnd, lines.Size() - lineEnd, target));
  }
}

}  // namespace

bool OstraneLip::SetSpeakerName(const char* name) {
  if (!IsOpen()) return false;
  if (!tzk::lip::FitsOneLine(name)) {
    tzk::platform::Print(tzk::lip::kNameHasLineBreak, path->c_str());
    return false;
  }
  const std::string value = name;
  return tzk::lip::RewriteLip(*path, [&value](File& source, File& target) {
    return ReplaceSpeakerLine(value, source, target);
  });
}
