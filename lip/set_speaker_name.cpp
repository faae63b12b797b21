// Writing the speaker name.
#include <cstdint>
#include <new>
#include <string>

#include "lip/core.h"
#include "lip/line_io.h"
#include "lip/lip_rewrite.h"
#include "package/error_from.h"
#include "package/path_name.h"

namespace tzk::lip {

namespace {

using Status = EditOutput::Status;

// Whether a speaker line was found, or why the copy stopped.
enum class SpeakerCopy { kReplaced, kNone, kReadFailed, kWriteFailed };

SpeakerCopy Stopped(Status status) {
  return status == Status::kReadFailed ? SpeakerCopy::kReadFailed : SpeakerCopy::kWriteFailed;
}

// The bytes before the first speaker line and after it are kept as two blocks, byte for byte;
// the line itself, line end and all, becomes `speakerLine`. A file without one is left to its
// caller.
SpeakerCopy ReplaceSpeakerLine(const std::string& speakerLine, LineScanner& lines,
                               EditOutput& out) {
  Line line;
  for (;;) {
    const LineScanner::Result got = lines.Next(&line);
    if (got == LineScanner::Result::kError) return SpeakerCopy::kReadFailed;
    if (got == LineScanner::Result::kEnd) return SpeakerCopy::kNone;
    if (line.Has(Key::kSpeaker)) break;
  }
  Status done = out.Keep(0, line.start);
  if (done == Status::kOk) done = out.Put(speakerLine);
  if (done == Status::kOk) done = out.Keep(line.next, lines.Size());
  if (done == Status::kOk) done = out.Finish();
  return done == Status::kOk ? SpeakerCopy::kReplaced : Stopped(done);
}

Result<bool> SetSpeakerNameOf(const std::string& path, std::string_view name,
                              const WriteOptions& options) {
  if (!FitsOneLine(name)) return MakeError(ErrorCode::kLineBreak, Subject::kLipFile, path);
  // ReadSpeakerName gives the name back whole, trailing spaces and all.
  if (name.size() > options.maxLength) {
    return MakeError(ErrorCode::kTooLong, Subject::kLipFile, path);
  }
  // The line this rewrite writes ends in "\r\n", whatever the line it replaces ended in.
  const std::string speakerLine = kSpeakerKey + std::string(name) + "\r\n";
  return RewriteLip(
      path,
      [&speakerLine](platform::File& source, platform::File& target) {
        try {
          FileSource from(source, Subject::kTemporary, kTempName);
          if (!from.Start()) return CopyOutcome::kReadFailed;
          LineScanner lines(from);
          FileSink sink(target);
          EditOutput out(lines, &sink);
          switch (ReplaceSpeakerLine(speakerLine, lines, out)) {
            case SpeakerCopy::kReplaced:
              return sink.Flush() ? CopyOutcome::kWritten : CopyOutcome::kWriteFailed;
            case SpeakerCopy::kNone:
              return CopyOutcome::kNoChange;
            case SpeakerCopy::kReadFailed:
              return CopyOutcome::kReadFailed;
            case SpeakerCopy::kWriteFailed:
              break;
          }
          return CopyOutcome::kWriteFailed;
        } catch (const std::bad_alloc&) {
          return CopyOutcome::kNoMemory;
        }
      },
      options.warning);
}

}  // namespace

namespace detail {

Result<bool> SetSpeakerName(const std::string& path, std::string_view name,
                            const WriteOptions& options) {
  try {
    return SetSpeakerNameOf(path, name, options);
  } catch (const std::bad_alloc&) {
    return MakeError(ErrorCode::kNoMemory, Subject::kLipFile, path);
  }
}

}  // namespace detail

Result<bool> SetSpeakerName(const std::filesystem::path& file, std::string_view name,
                            const WriteOptions& options) {
  Result<std::string> path = NameFor(file, Subject::kLipFile);
  if (!path) return path.error();
  return detail::SetSpeakerName(path.value(), name, options);
}

}  // namespace tzk::lip
