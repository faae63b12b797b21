// Writing the plain text and the unicode phrase.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "common/error_from.h"
#include "common/path_name.h"
#include "lip/core.h"
#include "lip/line_io.h"
#include "lip/lip_rewrite.h"
#include "platform/utf16.h"

namespace tzk::lip {

namespace {

using Status = EditOutput::Status;

// The phrase of `text`: its UTF-16LE form when it is valid text of the system's narrow encoding
// (platform/utf16.h), which for ASCII is each byte followed by a zero byte; otherwise each byte
// on its own followed by a zero byte, so that any bytes at all can still be written.
std::string PhraseBytes(std::string_view text) {
  std::u16string units;
  std::string wide;
  if (platform::ToUtf16(std::string(text), &units)) {
    wide.reserve(units.size() * 2);
    for (const char16_t unit : units) {
      wide.push_back(static_cast<char>(unit & 0xFF));
      wide.push_back(static_cast<char>(unit >> 8));
    }
    return wide;
  }
  wide.assign(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) wide[2 * i] = text[i];
  return wide;
}

// The length ReadPlainText gives for `text` as the text line: without its trailing spaces.
std::size_t ReadBackLength(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? 0 : last + 1;
}

// What a copy found on its way, for the warnings of SetText.
struct TextFound {
  bool plainText = false;
  bool unicode = false;
  int badPhrases = 0;
};

// The count of a "PHRASE unicode" line, read a few digits at a time: the key, one space, decimal
// digits, one space. Where the old text starts into `*textAt`. False when the line does not have
// that shape, or its count reaches past the end of the source.
bool ParsePhrase(LineScanner& lines, const Line& line, bool* readFailed, std::int64_t* textAt,
                 std::int64_t* count) {
  *readFailed = false;
  std::int64_t at = line.At(Key::kPhrase) + static_cast<std::int64_t>(std::strlen(kPhraseKey));
  // A few bytes at a time, however long the run of digits (leading zeros) goes on.
  static constexpr std::int64_t kPiece = 64;
  std::string piece;
  std::int64_t pieceAt = 0;
  const auto byteAt = [&](std::int64_t offset, char* c) {
    if (offset >= line.end) return false;
    if (offset >= pieceAt + static_cast<std::int64_t>(piece.size())) {
      pieceAt = offset;
      if (!lines.Read(offset, std::min(line.end, offset + kPiece), &piece)) {
        *readFailed = true;
        return false;
      }
    }
    *c = piece[static_cast<std::size_t>(offset - pieceAt)];
    return true;
  };
  char c = 0;
  if (!byteAt(at, &c) || c != ' ') return false;
  const std::int64_t digitsAt = ++at;
  *count = 0;
  for (; byteAt(at, &c) && c >= '0' && c <= '9'; ++at) {
    const int digit = c - '0';
    if (*count > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return false;
    *count = *count * 10 + digit;
  }
  if (*readFailed || at == digitsAt || at >= line.end || c != ' ') return false;
  *textAt = at + 1;
  return *count <= lines.Size() - *textAt;
}

class TextCopy {
 public:
  // `textLine` is the line each block's text line becomes, its line end included.
  TextCopy(std::string_view textLine, std::string_view wide, LineScanner& lines, EditOutput& out)
      : textLine_(textLine), wide_(wide), lines_(lines), out_(out) {}

  Status Run() {
    Line line;
    for (;;) {
      const LineScanner::Result got = lines_.Next(&line);
      if (got == LineScanner::Result::kError) return Status::kReadFailed;
      if (got == LineScanner::Result::kEnd) break;
      const Status step = line.Has(Key::kPlainText) ? PlainTextBlock(line)
                          : line.Has(Key::kPhrase)  ? PhraseLine(line)
                                                    : out_.Keep(line.start, line.next);
      if (step != Status::kOk) return step;
    }
    return out_.Finish();
  }

  const TextFound& found() const { return found_; }

 private:
  // The "PLAINTEXT" line and the line after it pass through; the line after that, the text, is
  // dropped, line end and all, for `text` and "\r\n". A file that ends before the text line keeps
  // what it has, and the block does not count.
  Status PlainTextBlock(const Line& key) {
    Status kept = out_.Keep(key.start, key.next);
    Line line;
    for (int lineOfBlock = 1; kept == Status::kOk && lineOfBlock <= 2; ++lineOfBlock) {
      const LineScanner::Result got = lines_.Next(&line);
      if (got == LineScanner::Result::kError) return Status::kReadFailed;
      if (got == LineScanner::Result::kEnd) return kept;
      if (lineOfBlock == 1) kept = out_.Keep(line.start, line.next);
    }
    if (kept != Status::kOk) return kept;
    found_.plainText = true;
    return out_.Put(textLine_);
  }

  // The phrase's old text is UTF-16LE, whose bytes may be 0x0A or 0x0D: it is passed over by its
  // count, line ends or not, so none of it is taken for a line end. The tail, up to the next line
  // end, and that line end are kept whole. A line that does not parse passes through unchanged.
  Status PhraseLine(const Line& line) {
    bool readFailed = false;
    std::int64_t textAt = 0;
    std::int64_t count = 0;
    if (!ParsePhrase(lines_, line, &readFailed, &textAt, &count)) {
      if (readFailed) return Status::kReadFailed;
      ++found_.badPhrases;
      return out_.Keep(line.start, line.next);
    }
    Status done = out_.Keep(line.start, line.At(Key::kPhrase));
    if (done == Status::kOk) {
      done = out_.Put(std::string(kPhraseKey) + " " + std::to_string(wide_.size()) + " ");
    }
    if (done == Status::kOk) done = out_.Put(wide_);
    if (done != Status::kOk) return done;
    lines_.MoveTo(textAt + count);
    Line tail;
    if (lines_.Next(&tail) == LineScanner::Result::kError) return Status::kReadFailed;
    found_.unicode = true;
    return out_.Keep(tail.start, tail.next);
  }

  std::string_view textLine_;
  std::string_view wide_;
  LineScanner& lines_;
  EditOutput& out_;
  TextFound found_;
};

CopyOutcome Outcome(Status status) {
  switch (status) {
    case Status::kOk:
      return CopyOutcome::kWritten;
    case Status::kReadFailed:
      return CopyOutcome::kReadFailed;
    case Status::kWriteFailed:
      break;
  }
  return CopyOutcome::kWriteFailed;
}

// Whether the file has anything SetText sets.
bool AnythingToSet(const TextFound& found) { return found.plainText || found.unicode; }

// What a rewrite found that lets it go on, once the new file is in place or the file is left as
// it was for want of anything to set: after a failure the file is as it was, and the Error that
// says why is all there is to say. Of the two fields, a missing one is told of when the other
// was set; that neither was is the rewrite's result.
void WarnOfContent(const TextFound& found, const std::string& path,
                   const WarningCallback& warning) {
  if (!warning) return;
  for (int i = 0; i < found.badPhrases; ++i) {
    warning(MakeError(ErrorCode::kMalformed, Subject::kLipFile, path, kPhraseKey));
  }
  if (!found.plainText && found.unicode) {
    warning(MakeError(ErrorCode::kNotFound, Subject::kLipFile, path, kPlainTextKey));
  }
  if (!found.unicode && found.plainText) {
    warning(MakeError(ErrorCode::kNotFound, Subject::kLipFile, path, kPhraseKey));
  }
}

// What SetText writes: the text line, its line end included, and the phrase.
struct TextForms {
  std::string textLine;
  std::string wide;
};

// Both forms of `text`, made before anything is touched; refused, about `path`, when `text`
// would split its line or could not be read back.
Result<TextForms> FormsOf(std::string_view text, const std::string& path,
                          const WriteOptions& options) {
  if (!FitsOneLine(text)) return MakeError(ErrorCode::kLineBreak, Subject::kLipFile, path);
  if (ReadBackLength(text) > options.maxLength) {
    return MakeError(ErrorCode::kTooLong, Subject::kLipFile, path);
  }
  return TextForms{std::string(text) + "\r\n", PhraseBytes(text)};
}

// One pass of TextCopy over `source` to `sink`, or counting without one.
Status CopyText(ByteSource& source, const TextForms& forms, ByteSink* sink, TextFound* found,
                std::int64_t* written) {
  LineScanner lines(source);
  EditOutput out(lines, sink);
  TextCopy copy(forms.textLine, forms.wide, lines, out);
  const Status status = copy.Run();
  *found = copy.found();
  *written = out.Written();
  return status;
}

Result<bool> SetTextOf(const std::string& path, std::string_view text, const WriteOptions& options,
                       Staging staging) {
  const Result<TextForms> forms = FormsOf(text, path, options);
  if (!forms) return forms.error();
  TextFound found;
  const Result<bool> rewritten = RewriteLip(
      path,
      [&](platform::File& source, platform::File& target) {
        try {
          // A read that fails is told as the frame tells it, of the file it reads from.
          FileSource from = ReadFrom(source, path, staging);
          if (!from.Start()) return CopyOutcome::kReadFailed;
          FileSink sink(target);
          std::int64_t written = 0;
          const Status status = CopyText(from, forms.value(), &sink, &found, &written);
          if (status != Status::kOk) return Outcome(status);
          if (!AnythingToSet(found)) return CopyOutcome::kNoChange;
          return sink.Flush() ? CopyOutcome::kWritten : CopyOutcome::kWriteFailed;
        } catch (const std::bad_alloc&) {
          return CopyOutcome::kNoMemory;
        }
      },
      options.warning, staging);
  if (!rewritten) return rewritten.error();
  WarnOfContent(found, path, options.warning);
  return rewritten.value();
}

Result<std::optional<Contents>> WithTextOf(const Source& source, std::string_view text,
                                           const WriteOptions& options) {
  Result<TextForms> made = FormsOf(text, source.name, options);
  if (!made) return made.error();
  const auto forms = std::make_shared<const TextForms>(std::move(made.value()));
  ApiSource counted(source);
  TextFound found;
  std::int64_t size = 0;
  if (CopyText(counted, *forms, nullptr, &found, &size) != Status::kOk) return counted.Failure();
  WarnOfContent(found, source.name, options.warning);
  if (!AnythingToSet(found)) return std::optional<Contents>();
  return std::optional<Contents>(
      EditedContents(source, size, [forms](ByteSource& from, ByteSink& to) {
        TextFound again;
        std::int64_t written = 0;
        switch (CopyText(from, *forms, &to, &again, &written)) {
          case Status::kOk:
            return SourceEdit::kWritten;
          case Status::kReadFailed:
            return SourceEdit::kReadFailed;
          case Status::kWriteFailed:
            break;
        }
        return SourceEdit::kWriteFailed;
      }));
}

}  // namespace

namespace detail {

Result<bool> SetText(const std::string& path, std::string_view text, const WriteOptions& options,
                     Staging staging) {
  return OrNoMemory(path, [&] { return SetTextOf(path, text, options, staging); });
}

}  // namespace detail

Result<bool> SetText(const std::filesystem::path& file, std::string_view text,
                     const WriteOptions& options) {
  return OfPath(file, [&](const std::string& path) {
    return detail::SetText(path, text, options, Staging::kBeside);
  });
}

Result<std::optional<Contents>> WithText(const Source& source, std::string_view text,
                                         const WriteOptions& options) {
  return OrNoMemory(source.name, [&] { return WithTextOf(source, text, options); });
}

}  // namespace tzk::lip
