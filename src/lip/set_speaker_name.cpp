// Writing the speaker name.
#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "common/error_from.h"
#include "common/path_name.h"
#include "lip/core.h"
#include "lip/line_io.h"
#include "lip/lip_rewrite.h"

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
SpeakerCopy ReplaceSpeakerLine(const std::string& speakerLine, ByteSource& source, ByteSink* sink,
                               std::int64_t* written) {
  LineScanner lines(source);
  EditOutput out(lines, sink);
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
  *written = out.Written();
  return done == Status::kOk ? SpeakerCopy::kReplaced : Stopped(done);
}

// The line that replaces the first speaker line, made before anything is touched; refused, about
// `path`, when `name` would split it or could not be read back.
Result<std::string> SpeakerLineOf(std::string_view name, const std::string& path,
                                  const WriteOptions& options) {
  if (!FitsOneLine(name)) return MakeError(ErrorCode::kLineBreak, Subject::kLipFile, path);
  // ReadSpeakerName gives the name back whole, trailing spaces and all.
  if (name.size() > options.maxLength) {
    return MakeError(ErrorCode::kTooLong, Subject::kLipFile, path);
  }
  // The line this rewrite writes ends in "\r\n", whatever the line it replaces ended in.
  return kSpeakerKey + std::string(name) + "\r\n";
}

Result<bool> SetSpeakerNameOf(const std::string& path, std::string_view name,
                              const WriteOptions& options, Staging staging) {
  const Result<std::string> line = SpeakerLineOf(name, path, options);
  if (!line) return line.error();
  const std::string& speakerLine = line.value();
  return RewriteLip(
      path,
      [&speakerLine, &path, staging](platform::File& source, platform::File& target) {
        try {
          // A read that fails is told as the frame tells it, of the file it reads from.
          FileSource from = ReadFrom(source, path, staging);
          if (!from.Start()) return CopyOutcome::kReadFailed;
          FileSink sink(target);
          std::int64_t written = 0;
          switch (ReplaceSpeakerLine(speakerLine, from, &sink, &written)) {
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
      options.warning, staging);
}

Result<std::optional<Contents>> WithSpeakerNameOf(const Source& source, std::string_view name,
                                                  const WriteOptions& options) {
  Result<std::string> line = SpeakerLineOf(name, source.name, options);
  if (!line) return line.error();
  const auto speakerLine = std::make_shared<const std::string>(std::move(line.value()));
  ApiSource counted(source);
  std::int64_t size = 0;
  switch (ReplaceSpeakerLine(*speakerLine, counted, nullptr, &size)) {
    case SpeakerCopy::kReplaced:
      break;
    case SpeakerCopy::kNone:
      return std::optional<Contents>();
    case SpeakerCopy::kReadFailed:
    case SpeakerCopy::kWriteFailed:  // nothing is written while counting
      return counted.Failure();
  }
  // Made anew from the source each time it is written: a source that no longer holds a
  // speaker line has changed.
  return std::optional<Contents>(
      EditedContents(source, size, [speakerLine](ByteSource& from, ByteSink& to) {
        std::int64_t written = 0;
        switch (ReplaceSpeakerLine(*speakerLine, from, &to, &written)) {
          case SpeakerCopy::kReplaced:
            return SourceEdit::kWritten;
          case SpeakerCopy::kNone:
            return SourceEdit::kChanged;
          case SpeakerCopy::kReadFailed:
            return SourceEdit::kReadFailed;
          case SpeakerCopy::kWriteFailed:
            break;
        }
        return SourceEdit::kWriteFailed;
      }));
}

}  // namespace

namespace detail {

Result<bool> SetSpeakerName(const std::string& path, std::string_view name,
                            const WriteOptions& options, Staging staging) {
  return OrNoMemory(path, [&] { return SetSpeakerNameOf(path, name, options, staging); });
}

}  // namespace detail

Result<bool> SetSpeakerName(const std::filesystem::path& file, std::string_view name,
                            const WriteOptions& options) {
  return OfPath(file, [&](const std::string& path) {
    return detail::SetSpeakerName(path, name, options, Staging::kBeside);
  });
}

Result<std::optional<Contents>> WithSpeakerName(const Source& source, std::string_view name,
                                                const WriteOptions& options) {
  return OrNoMemory(source.name, [&] { return WithSpeakerNameOf(source, name, options); });
}

}  // namespace tzk::lip
