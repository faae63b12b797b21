// Helpers for the lip tests: running one operation on a file and collecting what it said.
#pragma once

#include <tzk/lip/ostrane_lip.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace tzk::test {

// Each byte followed by a zero byte: ASCII as UTF-16LE.
inline std::string Wide(const std::string& ascii) {
  std::string wide;
  for (char c : ascii) {
    wide.push_back(c);
    wide.push_back('\0');
  }
  return wide;
}

struct LipResult {
  bool ok = false;
  std::string value;  // what a reader left in its buffer, up to the terminator after the value
  std::vector<std::string> messages;
};

enum class Reader { kPlainText, kSpeakerName };

// Runs a reader on `path`. `expectedLength` says how many bytes of the buffer to take as the
// value (values may hold zero bytes); by default the value ends at the first zero byte.
inline LipResult ReadLip(const std::string& path, Reader reader,
                         std::size_t expectedLength = std::string::npos) {
  std::vector<char> out(OstraneLip::kValueBufferSize, 'Z');
  OstraneLip lip;
  lip.Open(path.c_str());
  CapturedOutput captured;
  LipResult result;
  result.ok =
      reader == Reader::kPlainText ? lip.GetPlainText(out.data()) : lip.GetSpeakerName(out.data());
  result.messages = captured.Lines();
  const std::size_t length =
      expectedLength == std::string::npos
          ? static_cast<std::size_t>(std::find(out.begin(), out.end(), '\0') - out.begin())
          : expectedLength;
  result.value.assign(out.data(), length);
  return result;
}

enum class Writer { kText, kSpeakerName };

inline LipResult WriteLip(const std::string& path, Writer writer, const std::string& value) {
  OstraneLip lip;
  lip.Open(path.c_str());
  CapturedOutput captured;
  LipResult result;
  result.ok =
      writer == Writer::kText ? lip.SetText(value.c_str()) : lip.SetSpeakerName(value.c_str());
  result.messages = captured.Lines();
  return result;
}

}  // namespace tzk::test
