// Bytes as a lip file: the two readers and the two rewrites. Nothing may crash or overflow, no
// temporary file may be left, and what a rewrite has no business changing comes out byte for
// byte. Lines end at a CR alone, an LF or a CRLF; a rewrite writes only the lines of the fields it
// sets, each ending in a CRLF. A file without a speaker line is not changed by SetSpeakerName,
// one with it changes only in its first speaker line; SetText, on a file without a phrase,
// changes only the text line of each plain-text block (a file without blocks not at all).
#include <tzk/lip/ostrane_lip.h>

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

constexpr const char* kSpeakerKey = "speaker_name ";

// One line of `file`: [start, end) is what it holds, `next` where the line after it starts.
struct Line {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t next = 0;
};

Line LineAt(const std::string& file, std::size_t start) {
  Line line;
  line.start = start;
  line.end = file.find_first_of("\r\n", start);
  if (line.end == std::string::npos) line.end = file.size();
  line.next = line.end;
  if (line.next < file.size()) {
    const bool crlf =
        file[line.next] == '\r' && line.next + 1 < file.size() && file[line.next + 1] == '\n';
    line.next += crlf ? 2 : 1;
  }
  return line;
}

bool Holds(const std::string& file, const Line& line, const char* what) {
  return file.substr(line.start, line.end - line.start).find(what) != std::string::npos;
}

// The file with its first speaker line replaced.
bool ExpectedAfterSpeaker(const std::string& file, const std::string& name, std::string* out) {
  for (std::size_t start = 0; start < file.size();) {
    const Line line = LineAt(file, start);
    if (Holds(file, line, kSpeakerKey)) {
      *out = file.substr(0, line.start) + kSpeakerKey + name + "\r\n" + file.substr(line.next);
      return true;
    }
    start = line.next;
  }
  return false;
}

// The file with the third line of each plain-text block replaced by `text` and a CRLF: a
// "PLAINTEXT" line and the line after it pass, whatever they hold.
std::string ExpectedAfterText(const std::string& file, const std::string& text) {
  std::string out;
  for (std::size_t start = 0; start < file.size();) {
    const Line key = LineAt(file, start);
    if (Holds(file, key, "PLAINTEXT")) {
      const Line brace = LineAt(file, key.next);
      if (brace.next < file.size()) {
        const Line textLine = LineAt(file, brace.next);
        out += file.substr(start, textLine.start - start) + text + "\r\n";
        start = textLine.next;
        continue;
      }
    }
    out += file.substr(start, key.next - start);
    start = key.next;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tzk::fuzz::Scratch scratch;
  scratch.BeginInput();
  const std::string original(reinterpret_cast<const char*>(data), size);
  tzk::fuzz::WriteBytes("a.lip", data, size);

  OstraneLip lip;
  lip.Open("a.lip");
  static char out[10240];
  lip.GetPlainText(out);
  lip.GetSpeakerName(out);

  std::string expected;
  const bool hasSpeaker = ExpectedAfterSpeaker(original, "Fuzz", &expected);
  if (!lip.SetSpeakerName("Fuzz")) tzk::fuzz::Fail("SetSpeakerName failed on a readable file");
  const std::string afterSpeaker = tzk::fuzz::ReadBytes("a.lip");
  if (afterSpeaker != (hasSpeaker ? expected : original)) {
    tzk::fuzz::Fail("SetSpeakerName changed more than the speaker line");
  }

  const bool hasPhrase = afterSpeaker.find("PHRASE unicode") != std::string::npos;
  if (!lip.SetText("fuzzed text")) tzk::fuzz::Fail("SetText failed on a readable file");
  if (!hasPhrase &&
      tzk::fuzz::ReadBytes("a.lip") != ExpectedAfterText(afterSpeaker, "fuzzed text")) {
    tzk::fuzz::Fail("SetText changed more than the text lines");
  }
  lip.GetPlainText(out);
  scratch.Check({"a.lip"});
  scratch.EndInput();
  return 0;
}
