// Writing the plain text and the unicode phrase.
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "lip/line_io.h"
#include "lip/lip_rewrite.h"
#include "lip/messages.h"
#include "lip/ostrane_lip.h"
#include "platform/output.h"

namespace {

using tzk::lip::CopyOutcome;
using tzk::lip::LineScanner;
using tzk::lip::LineWriter;

constexpr const char* kPhraseKey = "PHRASE unicode";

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

// Each byte of `text` followed by a zero byte.
std::string Widen(const std::string& text) {
  std::string wide(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) wide[2 * i] = text[i];
  return wide;
}

class TextCopy {
 public:
  TextCopy(const std::string& text, LineScanner& lines, LineWriter& out)
      : text_(text), wide_(Widen(text)), lines_(lines), out_(out) {}

  CopyOutcome Run() {
    if (!lines_.Start()) return CopyOutcome::kReadFailed;
    std::string line;
    for (;;) {
      const LineScanner::Result got = lines_.Next(&line);
      if (got == LineScanner::Result::kError) return CopyOutcome::kReadFailed;
      if (got == LineScanner::Result::kEnd) break;
      const Step step = tzk::lip::Contains(line, "PLAINTEXT")  ? PlainTextBlock(&line)
                        : tzk::lip::Contains(line, kPhraseKey) ? PhraseLine(&line)
                                                               : Copy(line);
      if (step != Step::kGoOn) return Outcome(step);
    }
    return out_.Flush() ? CopyOutcome::kWritten : CopyOutcome::kWriteFailed;
  }

  bool plainTextFound() const { return plainTextFound_; }
  bool unicodeFound() const { return unicodeFound_; }
  int badPhrases() const { return badPhrases_; }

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
    plainTextFound_ = true;
    if (Copy(text_) != Step::kGoOn ||
        Copy(line->substr(tzk::lip::LineEndAt(*line))) != Step::kGoOn) {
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
      ++badPhrases_;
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
    unicodeFound_ = true;
    return Copy(*line);
  }

  const std::string& text_;
  const std::string wide_;
  LineScanner& lines_;
  LineWriter& out_;
  bool plainTextFound_ = false;
  bool unicodeFound_ = false;
  int badPhrases_ = 0;
};

}  // namespace

bool OstraneLip::SetText(const char* text) {
  if (!IsOpen()) return false;
  if (!tzk::lip::FitsOneLine(text)) {
    tzk::platform::Print(tzk::lip::kTextHasLineBreak, path->c_str());
    return false;
  }
  const std::string value = text;
  int badPhrases = 0;
  bool plainTextFound = false;
  bool unicodeFound = false;
  const bool rewritten =
      tzk::lip::RewriteLip(*path, [&](tzk::platform::File& source, tzk::platform::File& target) {
        LineScanner lines(source);
        LineWriter out(target);
        TextCopy copy(value, lines, out);
        const CopyOutcome outcome = copy.Run();
        badPhrases = copy.badPhrases();
        plainTextFound = copy.plainTextFound();
        unicodeFound = copy.unicodeFound();
        return outcome;
      });
  if (!rewritten) return false;
  // Warnings wait until the new file is in place: after a failure the file is as it was, and
  // the one line that says why is all there is to say.
  using tzk::platform::Print;
  for (int i = 0; i < badPhrases; ++i) Print(tzk::lip::kBadPhrase, path->c_str());
  if (!plainTextFound) Print(tzk::lip::kNoPlainText, path->c_str());
  if (!unicodeFound) Print(tzk::lip::kNoUnicode, path->c_str());
  return true;
}
