// Writing the speaker name.
#include <cstdint>
#include <string>

#include "lip/core.h"
#include "lip/line_io.h"
#include "lip/lip_rewrite.h"
#include "package/error_from.h"
#include "package/path_name.h"

namespace tzk::lip {

namespace {

using platform::CopyRange;
using platform::CopyResult;
using platform::File;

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
CopyOutcome ReplaceSpeakerLine(std::string_view name, File& source, File& target) {
  LineScanner lines(source);
  if (!lines.Start()) return CopyOutcome::kReadFailed;
  std::string line;
  for (;;) {
    const std::int64_t lineStart = lines.Position();
    const LineScanner::Result got = lines.Next(&line);
    if (got == LineScanner::Result::kError) return CopyOutcome::kReadFailed;
    if (got == LineScanner::Result::kEnd) return CopyOutcome::kNoChange;
    if (!Contains(line, "speaker_name ")) continue;

    const std::int64_t lineEnd = lineStart + static_cast<std::int64_t>(LineEndAt(line));
    const CopyOutcome before = Outcome(CopyRange(source, 0, lineStart, target));
    if (before != CopyOutcome::kWritten) return before;
    const std::string speakerLine = "speaker_name " + std::string(name);
    if (!target.Write(speakerLine.data(), speakerLine.size())) return CopyOutcome::kWriteFailed;
    return Outcome(CopyRange(source, lineEnd, lines.Size() - lineEnd, target));
  }
}

}  // namespace

namespace detail {

Result<bool> SetSpeakerName(const std::string& path, std::string_view name,
                            const WriteOptions& options, Staging staging) {
  if (!FitsOneLine(name)) return MakeError(ErrorCode::kLineBreak, Subject::kLipFile, path);
  // ReadSpeakerName gives the name back whole, trailing spaces and all.
  if (name.size() > options.maxLength) {
    return MakeError(ErrorCode::kTooLong, Subject::kLipFile, path);
  }
  return RewriteLip(
      path, [name](File& source, File& target) { return ReplaceSpeakerLine(name, source, target); },
      options.warning, staging);
}

}  // namespace detail

Result<bool> SetSpeakerName(const std::filesystem::path& file, std::string_view name,
                            const WriteOptions& options) {
  Result<std::string> path = NameFor(file, Subject::kLipFile);
  if (!path) return path.error();
  return detail::SetSpeakerName(path.value(), name, options, Staging::kBeside);
}

}  // namespace tzk::lip
