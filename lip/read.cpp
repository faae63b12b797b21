// Reading the plain text and the speaker name.
#include <string>

#include "lip/core.h"
#include "lip/line_io.h"
#include "package/error_from.h"
#include "package/path_name.h"
#include "platform/fs.h"

namespace tzk::lip {

namespace {

using platform::File;

// What a line holds before its line end.
std::string Value(const std::string& line) { return line.substr(0, LineEndAt(line)); }

void StripTrailingSpaces(std::string* value) {
  const std::size_t keep = value->find_last_not_of(' ');
  value->erase(keep == std::string::npos ? 0 : keep + 1);
}

// A file opened for scanning, and what the readers have found in it so far.
class Reader {
 public:
  Reader(const std::string& path, const ReadOptions& options, std::optional<std::string>* partial)
      : path_(path), options_(options), partial_(partial), lines_(file_) {}

  // Warns first when a rewrite's copy is in the working directory: the file is read all the same,
  // but what it holds may not be what the user last had. When the look itself fails nothing can
  // be told, and the file is read without a word about it.
  Result<void> Open() {
    platform::PathInfo temp;
    if (options_.warning && platform::LookAt(kTempName, &temp) &&
        temp.kind != platform::PathKind::kMissing) {
      options_.warning(MakeError(ErrorCode::kInTheWay, Subject::kTemporary, kTempName));
    }
    if (!file_.Open(path_, File::Mode::kRead)) return OpenError(Subject::kLipFile, path_);
    Found("");
    if (!lines_.Start()) return Failed(ErrorCode::kReadError);
    return {};
  }

  // The next line into `line`; false at the end of the file, and after a read error (`error()`
  // then tells it).
  bool Next(std::string* line) {
    switch (lines_.Next(line)) {
      case LineScanner::Result::kLine:
        return true;
      case LineScanner::Result::kEnd:
        return false;
      case LineScanner::Result::kError:
        break;
    }
    error_ = StepError(ErrorCode::kReadError, Subject::kLipFile, path_);
    return false;
  }

  // Takes `value` as what the file gives so far; kTooLong when it is longer than allowed.
  Result<void> Take(std::string value) {
    if (value.size() > options_.maxLength) return Failed(ErrorCode::kTooLong);
    Found(value);
    value_ = std::move(value);
    return {};
  }
  Error Failed(ErrorCode code) const { return StepError(code, Subject::kLipFile, path_); }
  // The value found, or the read error that ended the scan.
  Result<std::string> Finish() {
    if (error_) return *error_;
    return std::move(value_);
  }

 private:
  void Found(const std::string& value) {
    if (partial_ != nullptr) *partial_ = value;
  }

  const std::string& path_;
  const ReadOptions& options_;
  std::optional<std::string>* partial_;
  File file_;
  LineScanner lines_;
  std::string value_;
  std::optional<Error> error_;
};

}  // namespace

namespace detail {

Result<std::string> ReadPlainText(const std::string& path, const ReadOptions& options,
                                  std::optional<std::string>* partial) {
  Reader reader(path, options, partial);
  if (Result<void> opened = reader.Open(); !opened) return opened.error();
  std::string line;
  // Every block is read, so the last one wins. A file that ends inside a block ends the scan
  // with what earlier blocks gave.
  while (reader.Next(&line)) {
    if (!Contains(line, kPlainTextKey)) continue;
    if (!reader.Next(&line)) break;
    if (!Contains(line, "{")) return MakeError(ErrorCode::kMalformed, Subject::kLipFile, path);
    if (!reader.Next(&line)) break;
    std::string text = Value(line);
    StripTrailingSpaces(&text);
    if (Result<void> taken = reader.Take(std::move(text)); !taken) return taken.error();
  }
  return reader.Finish();
}

Result<std::string> ReadSpeakerName(const std::string& path, const ReadOptions& options,
                                    std::optional<std::string>* partial) {
  Reader reader(path, options, partial);
  if (Result<void> opened = reader.Open(); !opened) return opened.error();
  static constexpr std::size_t kKeyLength = 13;  // "speaker_name "
  std::string line;
  while (reader.Next(&line)) {
    if (!Contains(line, "speaker_name ")) continue;
    const std::string value = Value(line);
    // The name is what follows the line's first space, which is the key's own when the line
    // starts with it; a line of the bare key names no one.
    if (Result<void> taken =
            reader.Take(value.size() == kKeyLength ? "" : value.substr(value.find(' ') + 1));
        !taken) {
      return taken.error();
    }
    break;
  }
  return reader.Finish();
}

}  // namespace detail

Result<std::string> ReadPlainText(const std::filesystem::path& file, const ReadOptions& options,
                                  std::optional<std::string>* partial) {
  Result<std::string> name = NameFor(file, Subject::kLipFile);
  if (!name) return name.error();
  return detail::ReadPlainText(name.value(), options, partial);
}

Result<std::string> ReadSpeakerName(const std::filesystem::path& file, const ReadOptions& options,
                                    std::optional<std::string>* partial) {
  Result<std::string> name = NameFor(file, Subject::kLipFile);
  if (!name) return name.error();
  return detail::ReadSpeakerName(name.value(), options, partial);
}

}  // namespace tzk::lip
