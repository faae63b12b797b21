// The writers take only what the readers give back: a value longer than the readers' buffer
// holds (for the text, once the trailing spaces the reader drops are left out) is refused with
// one line, and the file stays byte for byte as it was.
#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include "tests/support/lip_support.h"

namespace tzk::test {
namespace {

// A buffer of the 10240 bytes that the refusal message names makes this 10239. The cases use this
// length as the last one accepted and one byte more as the first one refused.
constexpr std::size_t kLongest = OstraneLip::kValueBufferSize - 1;

// Holds a text and a speaker name, so each writer has an old value to replace and each reader has
// something to find from the same start.
const std::string kFile =
    "PLAINTEXT\r\n{\r\nold\r\n}\r\nPHRASE unicode 6 " + Wide("old") + "\r\nspeaker_name Bob\r\n";

TEST(ValueLimitTest, TheLongestValueReadsBackAndOneByteMoreIsRefused) {
  struct Case {
    const char* name;
    Writer writer;
    std::string value;
    bool accepted;
    std::string readBack;  // when accepted
  };
  const std::string x(kLongest, 'x');
  // Trailing spaces count differently for the two writers. As text, x and three spaces is three
  // bytes over but trims to kLongest and is accepted, while x + "x " still leaves one byte too
  // many. As a name, x + " " is refused because its space counts.
  const std::vector<Case> cases = {
      {"the longest text", Writer::kText, x, true, x},
      {"the longest text, then trailing spaces", Writer::kText, x + "   ", true, x},
      {"a byte more", Writer::kText, x + "x", false, ""},
      {"a byte more, the last before a space", Writer::kText, x + "x ", false, ""},
      {"the longest name", Writer::kSpeakerName, x, true, x},
      {"the longest name, its last byte a space", Writer::kSpeakerName,
       std::string(kLongest - 1, 'x') + " ", true, std::string(kLongest - 1, 'x') + " "},
      {"a byte more", Writer::kSpeakerName, x + "x", false, ""},
      {"a byte more, its last a space", Writer::kSpeakerName, x + " ", false, ""},
  };
  ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.writer == Writer::kText ? "text: " : "name: ") + c.name);
    // All cases share one directory, so the file is reset each time. Otherwise an accepted value
    // from the case before would break the comparison with kFile.
    WriteFile("a.lip", kFile);
    const LipResult got = WriteLip("a.lip", c.writer, c.value);
    EXPECT_EQ(got.ok, c.accepted);
    const Reader reader = c.writer == Writer::kText ? Reader::kPlainText : Reader::kSpeakerName;
    if (c.accepted) {
      EXPECT_EQ(got.messages, std::vector<std::string>{});
      const LipResult read = ReadLip("a.lip", reader);
      EXPECT_TRUE(read.ok);
      EXPECT_EQ(read.value, c.readBack);
    } else {
      const char* field = c.writer == Writer::kText ? "Text" : "Speaker name";
      EXPECT_EQ(got.messages, std::vector<std::string>{std::string("LIP: ") + field +
                                                       " does not fit in the 10240-byte buffer, "
                                                       "lip file not changed: a.lip"});
      EXPECT_EQ(ReadFile("a.lip"), kFile);
    }
    // Checked on both branches, since neither an accepted nor a refused write may leave this file
    // behind.
    EXPECT_FALSE(fs::exists("liptmp.lip"));
  }
}

// The core refuses by the limit its options give, the readers' buffer by default.
TEST(ValueLimitTest, TheCoreRefusesWithTooLong) {
  ScratchDir scratch;
  CapturedOutput out;
  WriteFile("a.lip", kFile);
  lip::WriteOptions three;
  three.maxLength = 3;
  // Five bytes pass a limit of three because the two trailing spaces are dropped before the text
  // is measured.
  EXPECT_TRUE(lip::SetText("a.lip", "abc  ", three));
  EXPECT_TRUE(lip::SetSpeakerName("a.lip", "abc", three));
  // Taken after the two accepted writes, so the refusals below are held against this content and
  // not against kFile.
  const std::string written = ReadFile("a.lip");
  // The name "ab  " is four bytes with its spaces counted, so it exceeds three. The last two calls
  // pass no options and so meet the default limit.
  const Error errors[] = {
      lip::SetText("a.lip", "abcd", three).error(),
      lip::SetSpeakerName("a.lip", "ab  ", three).error(),
      lip::SetText("a.lip", std::string(kLongest + 1, 't')).error(),
      lip::SetSpeakerName("a.lip", std::string(kLongest + 1, 'n')).error(),
  };
  for (const Error& error : errors) {
    EXPECT_EQ(error.code, ErrorCode::kTooLong);
    EXPECT_EQ(error.subject, Subject::kLipFile);
    EXPECT_EQ(error.path, "a.lip");
  }
  EXPECT_EQ(ReadFile("a.lip"), written);
  EXPECT_EQ(lip::ReadPlainText("a.lip").value(), "abc");
  EXPECT_EQ(lip::ReadSpeakerName("a.lip").value(), "abc");
  // The core reports through the returned Error alone and prints nothing.
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace tzk::test
