// Reading the plain text and the speaker name.
#include <new>
#include <string>

#include "common/error_from.h"
#include "common/path_name.h"
#include "lip/core.h"
#include "lip/line_io.h"
#include "platform/fs.h"

namespace tzk::lip {

namespace {

using platform::File;

// A scan of a source for one field, and what it has found so far. Only the value's bytes are
// read: a line of any length costs no more than the window and the longest value allowed.
class FieldScan {
 public:
  FieldScan(ByteSource& source, const std::string& path, const ReadOptions& options,
            std::optional<std::string>* partial)
      : source_(source), lines_(source), path_(path), options_(options), partial_(partial) {
    Found("");
  }

  // The next line into `line`; false at the end of the source, and after a read error
  // (Finish() then tells it).
  bool Next(Line* line) {
    switch (lines_.Next(line)) {
      case LineScanner::Result::kLine:
        return true;
      case LineScanner::Result::kEnd:
        return false;
      case LineScanner::Result::kError:
        break;
    }
    error_ = source_.Failure();
    return false;
  }

  // Takes the bytes [from, to) as what the source gives so far; kTooLong, before anything is
  // read, when they are more than allowed.
  Result<void> Take(std::int64_t from, std::int64_t to) {
    if (static_cast<std::uint64_t>(to - from) > options_.maxLength) {
      return Failed(ErrorCode::kTooLong);
    }
    std::string value;
    if (!lines_.Read(from, to, &value)) return source_.Failure();
    Found(value);
    value_ = std::move(value);
    return {};
  }
  Error Failed(ErrorCode code) const { return MakeError(code, Subject::kLipFile, path_); }
  // The value found, none when nothing was taken, or the read error that ended the scan.
  Result<std::optional<std::string>> Finish() {
    if (error_) return *error_;
    return std::move(value_);
  }

 private:
  void Found(const std::string& value) {
    if (partial_ != nullptr) *partial_ = value;
  }

  ByteSource& source_;
  LineScanner lines_;
  const std::string& path_;
  const ReadOptions& options_;
  std::optional<std::string>* partial_;
  std::optional<std::string> value_;
  std::optional<Error> error_;
};

// Every block is read, so the last one wins. A source that ends inside a block ends the scan
// with what earlier blocks gave.
Result<std::optional<std::string>> ScanPlainText(FieldScan& scan) {
  Line line;
  while (scan.Next(&line)) {
    if (!line.Has(Key::kPlainText)) continue;
    if (!scan.Next(&line)) break;
    if (!line.Has(Key::kBrace)) return scan.Failed(ErrorCode::kMalformed);
    if (!scan.Next(&line)) break;
    // Up to its line end, without the spaces before it.
    if (Result<void> taken = scan.Take(line.start, line.valueEnd); !taken) return taken.error();
  }
  return scan.Finish();
}

Result<std::optional<std::string>> ScanSpeakerName(FieldScan& scan) {
  static constexpr std::int64_t kKeyLength = 13;  // "speaker_name "
  Line line;
  while (scan.Next(&line)) {
    if (!line.Has(Key::kSpeaker)) continue;
    // The name is what follows the line's first space, which is the key's own when the line
    // starts with it; a line of the bare key names no one.
    const std::int64_t from = line.end - line.start == kKeyLength ? line.end : line.firstSpace + 1;
    if (Result<void> taken = scan.Take(from, line.end); !taken) return taken.error();
    break;
  }
  return scan.Finish();
}

using Scanner = Result<std::optional<std::string>> (*)(FieldScan&);

// Warns first when a rewrite's copy is in the working directory: the file is read all the same,
// but what it holds may not be what the user last had. When the look itself fails nothing can
// be told, and the file is read without a word about it.
void WarnOfCopyLeft(const ReadOptions& options) {
  platform::PathInfo temp;
  if (options.warning && platform::LookAt(kLipTemp, &temp) &&
      temp.kind != platform::PathKind::kMissing) {
    options.warning(MakeError(ErrorCode::kInTheWay, Subject::kTemporary, kLipTemp));
  }
}

Result<std::optional<std::string>> ReadFile(Scanner scanner, const std::string& path,
                                            const ReadOptions& options,
                                            std::optional<std::string>* partial) {
  return OrNoMemory(path, [&]() -> Result<std::optional<std::string>> {
    WarnOfCopyLeft(options);
    File file;
    if (!file.Open(path, File::Mode::kRead)) return OpenError(Subject::kLipFile, path);
    FileSource source(file, Subject::kLipFile, path);
    FieldScan scan(source, path, options, partial);
    if (!source.Start()) return source.Failure();
    return scanner(scan);
  });
}

// A reader of `source`, which has no working directory to look in.
Result<std::optional<std::string>> ReadSource(Scanner scanner, const Source& source,
                                              const ReadOptions& options,
                                              std::optional<std::string>* partial) {
  return OrNoMemory(source.name, [&]() -> Result<std::optional<std::string>> {
    ApiSource from(source);
    FieldScan scan(from, source.name, options, partial);
    return scanner(scan);
  });
}

}  // namespace

namespace detail {

Result<std::optional<std::string>> ReadPlainText(const std::string& path,
                                                 const ReadOptions& options,
                                                 std::optional<std::string>* partial) {
  return ReadFile(ScanPlainText, path, options, partial);
}

Result<std::optional<std::string>> ReadSpeakerName(const std::string& path,
                                                   const ReadOptions& options,
                                                   std::optional<std::string>* partial) {
  return ReadFile(ScanSpeakerName, path, options, partial);
}

}  // namespace detail

Result<std::optional<std::string>> ReadPlainText(const std::filesystem::path& file,
                                                 const ReadOptions& options,
                                                 std::optional<std::string>* partial) {
  return OfPath(file, [&](const std::string& path) {
    return ReadFile(ScanPlainText, path, options, partial);
  });
}

Result<std::optional<std::string>> ReadSpeakerName(const std::filesystem::path& file,
                                                   const ReadOptions& options,
                                                   std::optional<std::string>* partial) {
  return OfPath(file, [&](const std::string& path) {
    return ReadFile(ScanSpeakerName, path, options, partial);
  });
}

Result<std::optional<std::string>> ReadPlainText(const Source& source, const ReadOptions& options,
                                                 std::optional<std::string>* partial) {
  return ReadSource(ScanPlainText, source, options, partial);
}

Result<std::optional<std::string>> ReadSpeakerName(const Source& source, const ReadOptions& options,
                                                   std::optional<std::string>* partial) {
  return ReadSource(ScanSpeakerName, source, options, partial);
}

}  // namespace tzk::lip
