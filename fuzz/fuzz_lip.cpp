// Bytes as a lip file: the two readers and the two rewrites. Nothing may crash or overflow, no
// temporary file may be left, and what a rewrite has no business changing comes out byte for
// byte: a file without a speaker line is not changed by SetSpeakerName, one with it changes only
// in that line, and a file with neither a plain-text block nor a phrase is not changed by
// SetText.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "lip/ostrane_lip.h"

namespace {

constexpr const char* kSpeakerKey = "speaker_name ";

// The file with its first speaker line (up to and including its "\n", or to the end) replaced.
bool ExpectedAfterSpeaker(const std::string& file, const std::string& name, std::string* out) {
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find('\n', start);
    end = end == std::string::npos ? file.size() : end + 1;
    if (file.substr(start, end - start).find(kSpeakerKey) != std::string::npos) {
      *out = file.substr(0, start) + kSpeakerKey + name + "\r\n" + file.substr(end);
      return true;
    }
    start = end;
  }
  return false;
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

  const bool hasBlocks = afterSpeaker.find("PLAINTEXT") != std::string::npos ||
                         afterSpeaker.find("PHRASE unicode") != std::string::npos;
  if (!lip.SetText("fuzzed text")) tzk::fuzz::Fail("SetText failed on a readable file");
  if (!hasBlocks && tzk::fuzz::ReadBytes("a.lip") != afterSpeaker) {
    tzk::fuzz::Fail("SetText changed a file without blocks");
  }
  lip.GetPlainText(out);
  scratch.Check({"a.lip"});
  scratch.EndInput();
  return 0;
}
