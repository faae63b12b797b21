// OstraneLip: the face of the core's lip operations (<tzk/lip.h>). It holds nothing but the path
// of its file, and prints the line of each Error and warning the core returns (faces/lines.h).
#include <tzk/lip/ostrane_lip.h>

#include <cstring>
#include <optional>
#include <string>

#include "common/error_from.h"
#include "faces/lines.h"
#include "lip/core.h"

namespace {

using Operation = tzk::lines::LipOperation;

// Options whose warnings are printed as they come, with the values limited to what the
// readers' buffer holds.
template <typename Options>
Options Printing(Operation operation, const std::string& path) {
  Options options;
  options.maxLength = OstraneLip::kValueBufferSize - 1;
  options.warning = [operation, &path](const tzk::Error& warning) {
    tzk::lines::SayLipWarning(operation, warning, path);
  };
  return options;
}

// Copies `value`, which the readers keep short enough, with its terminator into `out`.
void CopyOut(const std::string& value, char* out) {
  std::memcpy(out, value.data(), value.size());
  out[value.size()] = '\0';
}

using ReadFunction = tzk::Result<std::optional<std::string>> (*)(const std::string&,
                                                                 const tzk::lip::ReadOptions&,
                                                                 std::optional<std::string>*);

// Runs a reader into `out`, empty when the file has no such field. On a failure `out` holds what
// was found before it, or is left as it was when the file could not be opened.
bool Read(ReadFunction read, Operation operation, const std::string& path, char* out) {
  const auto options = Printing<tzk::lip::ReadOptions>(operation, path);
  std::optional<std::string> partial;
  const tzk::Result<std::optional<std::string>> value = read(path, options, &partial);
  if (value) {
    CopyOut(value.value().value_or(""), out);
    return true;
  }
  if (partial) CopyOut(*partial, out);
  tzk::lines::SayLipFailure(operation, value.error(), path);
  return false;
}

// True on success; otherwise prints the line of the Error.
template <typename Result>
bool Written(const Result& result, Operation operation, const std::string& path) {
  if (result) return true;
  tzk::lines::SayLipFailure(operation, result.error(), path);
  return false;
}

// A null value is refused as one that holds a line break is.
bool RefuseMissing(Operation operation, const std::string& path) {
  return Written(
      tzk::Result<void>(tzk::MakeError(tzk::ErrorCode::kLineBreak, tzk::Subject::kLipFile, path)),
      operation, path);
}

}  // namespace

OstraneLip::OstraneLip() { Reset(); }

OstraneLip::~OstraneLip() { Close(); }

void OstraneLip::Reset() { path.reset(); }

bool OstraneLip::Open(const char* lipPath) {
  Close();
  if (lipPath == nullptr) return false;  // nothing to describe: the object stays closed
  path = lipPath;
  return true;
}

void OstraneLip::Close() {
  // The path frees itself; what is left is to forget it.
  Reset();
}

bool OstraneLip::IsOpen() const { return path.has_value(); }

bool OstraneLip::GetPlainText(char* out) {
  if (!IsOpen() || out == nullptr) return false;
  return Read(tzk::lip::detail::ReadPlainText, Operation::kReadPlainText, *path, out);
}

bool OstraneLip::GetSpeakerName(char* out) {
  if (!IsOpen() || out == nullptr) return false;
  return Read(tzk::lip::detail::ReadSpeakerName, Operation::kReadSpeakerName, *path, out);
}

bool OstraneLip::SetText(const char* text) {
  if (!IsOpen()) return false;
  if (text == nullptr) return RefuseMissing(Operation::kSetText, *path);
  const auto options = Printing<tzk::lip::WriteOptions>(Operation::kSetText, *path);
  // The object keeps its own way of rewriting, through "liptmp.lip".
  const tzk::Result<bool> written =
      tzk::lip::detail::SetText(*path, text, options, tzk::lip::Staging::kAside);
  if (!Written(written, Operation::kSetText, *path)) return false;
  // A file with neither field is left as it was, which succeeds with both warnings.
  if (!written.value()) {
    for (const char* key : {tzk::lip::kPlainTextKey, tzk::lip::kPhraseKey}) {
      options.warning(
          tzk::MakeError(tzk::ErrorCode::kNotFound, tzk::Subject::kLipFile, *path, key));
    }
  }
  return true;
}

bool OstraneLip::SetSpeakerName(const char* name) {
  if (!IsOpen()) return false;
  if (name == nullptr) return RefuseMissing(Operation::kSetSpeakerName, *path);
  const auto options = Printing<tzk::lip::WriteOptions>(Operation::kSetSpeakerName, *path);
  return Written(tzk::lip::detail::SetSpeakerName(*path, name, options, tzk::lip::Staging::kAside),
                 Operation::kSetSpeakerName, *path);
}
