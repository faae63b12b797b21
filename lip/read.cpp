// Reading the plain text and the speaker name.
#include <cstring>
#include <string>

#include "lip/line_io.h"
#include "lip/lip_rewrite.h"
#include "lip/messages.h"
#include "lip/ostrane_lip.h"
#include "platform/output.h"

namespace {

using tzk::lip::Contains;
using tzk::lip::LineEndAt;
using tzk::lip::LineScanner;
using tzk::platform::File;
using tzk::platform::PathInfo;
using tzk::platform::PathKind;
using tzk::platform::Print;

// Copies `value` with its terminator into the caller's buffer, or reports that it does not fit.
bool CopyOut(const std::string& value, char* out) {
  if (value.size() + 1 > OstraneLip::kValueBufferSize) return false;
  std::memcpy(out, value.data(), value.size());
  out[value.size()] = '\0';
  return true;
}

// What a line holds before its line end.
std::string Value(const std::string& line) { return line.substr(0, LineEndAt(line)); }

void StripTrailingSpaces(std::string* value) {
  const std::size_t keep = value->find_last_not_of(' ');
  value->erase(keep == std::string::npos ? 0 : keep + 1);
}

// A file opened for scanning, with the messages of the readers.
class Reader {
 public:
  explicit Reader(const std::string& path) : path_(path), lines_(file_) {}

  // Warns first when a rewrite's copy is in the working directory: the file is read all the same,
  // but what it holds may not be what the user last had. When the look itself fails nothing can
  // be told, and the file is read without a word about it.
  bool Open() {
    PathInfo temp;
    if (tzk::platform::LookAt(tzk::lip::kTempName, &temp) && temp.kind != PathKind::kMissing) {
      Report(tzk::lip::kRewriteCutShort);
    }
    if (file_.Open(path_, File::Mode::kRead)) return true;
    Print(tzk::lip::kErrorOpeningFile, path_.c_str());
    return false;
  }
  bool Start() { return lines_.Start() || Failed(); }

  // The next line into `line`; false at the end of the file, and after a read error (`failed()`
  // tells which).
  bool Next(std::string* line) {
    switch (lines_.Next(line)) {
      case LineScanner::Result::kLine:
        return true;
      case LineScanner::Result::kEnd:
        return false;
      case LineScanner::Result::kError:
        break;
    }
    return Failed();
  }
  bool failed() const { return failed_; }
  void Report(const char* message) const { Print(message, path_.c_str()); }

 private:
  bool Failed() {
    failed_ = true;
    Report(tzk::lip::kErrorReadingFile);
    return false;
  }

  const std::string& path_;
  File file_;
  LineScanner lines_;
  bool failed_ = false;
};

}  // namespace

bool OstraneLip::GetPlainText(char* out) {
  if (!IsOpen() || out == nullptr) return false;
  Reader reader(*path);
  if (!reader.Open()) return false;
  out[0] = '\0';
  if (!reader.Start()) return false;
  std::string line;
  // Every block is read, so the last one wins. A file that ends inside a block ends the scan
  // with what earlier blocks gave.
  while (reader.Next(&line)) {
    if (!Contains(line, "PLAINTEXT")) continue;
    if (!reader.Next(&line)) break;
    if (!Contains(line, "{")) {
      reader.Report(tzk::lip::kUnexpectedLine);
      return false;
    }
    if (!reader.Next(&line)) break;
    std::string text = Value(line);
    StripTrailingSpaces(&text);
    if (!CopyOut(text, out)) {
      reader.Report(tzk::lip::kPlainTextTooLong);
      return false;
    }
  }
  return !reader.failed();
}

bool OstraneLip::GetSpeakerName(char* out) {
  if (!IsOpen() || out == nullptr) return false;
  Reader reader(*path);
  if (!reader.Open()) return false;
  out[0] = '\0';
  if (!reader.Start()) return false;
  static constexpr std::size_t kKeyLength = 13;  // "speaker_name "
  std::string line;
  while (reader.Next(&line)) {
    if (!Contains(line, "speaker_name ")) continue;
    const std::string value = Value(line);
    // The name is what follows the line's first space, which is the key's own when the line
    // starts with it; a line of the bare key names no one.
    const std::string name = value.size() == kKeyLength ? "" : value.substr(value.find(' ') + 1);
    if (CopyOut(name, out)) return true;
    reader.Report(tzk::lip::kSpeakerNameTooLong);
    return false;
  }
  return !reader.failed();
}
