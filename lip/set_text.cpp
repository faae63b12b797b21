// Writing the plain text and the unicode phrase.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "lip/core.h"
#include "lip/line_io.h"
#include "lip/lip_rewrite.h"
#include "package/error_from.h"
#include "package/path_name.h"
#include "platform/utf16.h"

namespace tzk::lip {

namespace {

// Where the parts of a "PHRASE unicode" line lie: the line, up to `keyAt`, is kept; the old
// text is the `count` bytes from `textAt`, which may reach past the end of the line as read.
struct Phrase {
  std::size_t keyAt = 0;
  std::size_t textAt = 0;
  std::int64_t count = 0;
};

// Reads the key, one space, a decimal count, one space. False when the line does not have that
// shape or its count reaches past the end of the file.
bool ParsePhrase(const std::string& line, std::int64_t bytesAfterLine, Phrase* phrase) {
  phrase->keyAt = line.find(kPhraseKey);
  std::size_t at = phrase->keyAt + std::strlen(kPhraseKey);
  if (at >= line.size() || line[at] != ' ') return false;
  ++at;
  const std::size_t digitsAt = at;
  std::int64_t count = 0;
  for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at) {
    const int digit = line[at] - '0';
    if (count > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return false;
    count = count * 10 + digit;
  }
  if (at == digitsAt || at >= line.size() || line[at] != ' ') return false;
  phrase->textAt = at + 1;
  phrase->count = count;
  const auto inLine = static_cast<std::int64_t>(line.size() - phrase->textAt);
  return count <= inLine || count - inLine <= bytesAfterLine;
}

// The phrase of `text`: its UTF-16LE form when it is valid text of the system's narrow encoding
// (platform/utf16.h), which for ASCII is each byte followed by a zero byte; otherwise each byte
// on its own followed by a zero byte, so that any bytes at all can still be written.
std::string PhraseBytes(const std::string& text) {
  std::u16string units;
  std::string wide;
  if (platform::ToUtf16(text, &units)) {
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

class TextCopy {
 public:
  TextCopy(const std::string& text, LineScanner& lines, LineWriter& out)
      : text_(text), wide_(PhraseBytes(text)), lines_(lines), out_(out) {}

  CopyOutcome Run() {
    if (!lines_.Start()) return CopyOutcome::kReadFailed;
    std::string line;
    for (;;) {
      const LineScanner::Result got = lines_.Next(&line);
      if (got == LineScanner::Result::kError) return CopyOutcome::kReadFailed;
      if (got == LineScanner::Result::kEnd) break;
      const Step step = Contains(line, kPlainTextKey) ? PlainTextBlock(&line)
                        : Contains(line, kPhraseKey)  ? PhraseLine(&line)
                                                      : Copy(line);
      if (step != Step::kGoOn) return Outcome(step);
    }
    return out_.Flush() ? CopyOutcome::kWritten : CopyOutcome::kWriteFailed;
  }

  const TextFound& found() const { return found_; }

 private:
  enum class Step { kGoOn, kReadFailed, kWriteFailed };

  static CopyOutcome Outcome(Step step) {
    return step == Step::kReadFailed ? CopyOutcome::kReadFailed : CopyOutcome::kWriteFailed;
  }

  Step Copy(const std::string& bytes) {
    return out_.Write(bytes) ? Step::kGoOn : Step::kWriteFailed;
  }

  // The "PLAINTEXT" line and the line after it pass through; the line after that is the text,
  // which is written anew up to its line end, and the line end stays as it was. A file that ends
  // before the text line keeps what it has, and the block does not count.
  Step PlainTextBlock(std::string* line) {
    if (Copy(*line) != Step::kGoOn) return Step::kWriteFailed;
    for (int lineOfBlock = 1; lineOfBlock <= 2; ++lineOfBlock) {
      const LineScanner::Result got = lines_.Next(line);
      if (got == LineScanner::Result::kError) return Step::kReadFailed;
      if (got == LineScanner::Result::kEnd) return Step::kGoOn;
      if (lineOfBlock == 1 && Copy(*line) != Step::kGoOn) return Step::kWriteFailed;
    }
    found_.plainText = true;
    if (Copy(text_) != Step::kGoOn || Copy(line->substr(LineEndAt(*line))) != Step::kGoOn) {
      return Step::kWriteFailed;
    }
    return Step::kGoOn;
  }

  // The phrase's old text is UTF-16LE, whose bytes may be 0x0A or 0x0D: it is passed over by its
  // count, line ends or not, so none of it is taken for a line end. The tail, up to the next line
  // end, and that line end are kept whole. A line that does not parse passes through unchanged.
  Step PhraseLine(std::string* line) {
    Phrase phrase;
    if (!ParsePhrase(*line, lines_.Remaining(), &phrase)) {
      ++found_.badPhrases;
      return Copy(*line);
    }
    std::string head = line->substr(0, phrase.keyAt);
    head += kPhraseKey;
    head += ' ';
    head += std::to_string(wide_.size());
    head += ' ';
    if (Copy(head) != Step::kGoOn || Copy(wide_) != Step::kGoOn) return Step::kWriteFailed;
    const auto inLine = static_cast<std::int64_t>(line->size() - phrase.textAt);
    if (phrase.count < inLine) {
      line->erase(0, phrase.textAt + static_cast<std::size_t>(phrase.count));
    } else {
      if (!lines_.Skip(phrase.count - inLine)) return Step::kReadFailed;
      if (lines_.Next(line) == LineScanner::Result::kError) return Step::kReadFailed;
    }
    found_.unicode = true;
    return Copy(*line);
  }

  const std::string& text_;
  const std::string wide_;
  LineScanner& lines_;
  LineWriter& out_;
  TextFound found_;
};

// What a rewrite found that lets it go on, once the new file is in place: after a failure the
// file is as it was, and the Error that says why is all there is to say.
void WarnOfContent(const TextFound& found, const std::string& path,
                   const WarningCallback& warning) {
  if (!warning) return;
  for (int i = 0; i < found.badPhrases; ++i) {
    warning(MakeError(ErrorCode::kMalformed, Subject::kLipFile, path, kPhraseKey));
  }
  if (!found.plainText) {
    warning(MakeError(ErrorCode::kNotFound, Subject::kLipFile, path, kPlainTextKey));
  }
  if (!found.unicode) {
    warning(MakeError(ErrorCode::kNotFound, Subject::kLipFile, path, kPhraseKey));
  }
}

}  // namespace

namespace detail {

Result<void> SetText(const std::string& path, std::string_view text, const WriteOptions& options,
                     Staging staging) {
  if (!FitsOneLine(text)) return MakeError(ErrorCode::kLineBreak, Subject::kLipFile, path);
  if (ReadBackLength(text) > options.maxLength) {
    return MakeError(ErrorCode::kTooLong, Subject::kLipFile, path);
  }
  const std::string value(text);
  TextFound found;
  const Result<bool> rewritten = RewriteLip(
      path,
      [&](platform::File& source, platform::File& target) {
        LineScanner lines(source);
        LineWriter out(target);
        TextCopy copy(value, lines, out);
        const CopyOutcome outcome = copy.Run();
        found = copy.found();
        return outcome;
      },
      options.warning, staging);
  if (!rewritten) return rewritten.error();
  WarnOfContent(found, path, options.warning);
  return {};
}

}  // namespace detail

Result<void> SetText(const std::filesystem::path& file, std::string_view text,
                     const WriteOptions& options) {
  Result<std::string> name = NameFor(file, Subject::kLipFile);
  if (!name) return name.error();
  return detail::SetText(name.value(), text, options, Staging::kBeside);
}

}  // namespace tzk::lip
