// Writing the speaker name: only the first speaker line changes, to end in CRLF; every other byte
// stays.
#include <gtest/gtest.h>

#include "tests/support/lip_support.h"

namespace tzk::test {
namespace {

using namespace std::string_literals;

TEST(SetSpeakerNameTest, ReplacesOnlyTheFirstSpeakerLine) {
  // Lines with zero bytes, each kind of line end, and a phrase whose text holds 0x0A, on both
  // sides.
  const std::string around = "z\0z\rz\r\nPHRASE unicode 4 \n\0\0\n\r\n"s;
  // The whole file before and after the write, so a byte changed anywhere outside the speaker line
  // fails the case.
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // The new line ends in CRLF whatever ended the old one: "speaker_name One" with a lone CR
  // becomes "speaker_name Mr Smith" with CR and LF. The line is replaced as a whole, so "the "
  // before the key is lost too.
  const std::vector<Case> cases = {
      {"in the middle", around + "speaker_name Bob\r\n" + around,
       around + "speaker_name Mr Smith\r\n" + around},
      {"the first line", "speaker_name Bob\r\n" + around, "speaker_name Mr Smith\r\n" + around},
      {"the last line, without a line end: one is added", around + "speaker_name Bob",
       around + "speaker_name Mr Smith\r\n"},
      {"two speaker lines: the second is copied",
       "speaker_name One\n" + around + "speaker_name Two\n",
       "speaker_name Mr Smith\r\n" + around + "speaker_name Two\n"},
      {"a CR alone ends it", "speaker_name One\r" + around, "speaker_name Mr Smith\r\n" + around},
      {"text around the key goes with the old line", "a\r\nthe speaker_name Bob \r\nb",
       "a\r\nspeaker_name Mr Smith\r\nb"},
  };
  ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("a.lip", c.before);
    const LipResult got = WriteLip("a.lip", Writer::kSpeakerName, "Mr Smith");
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.messages, std::vector<std::string>{});
    EXPECT_EQ(ReadFile("a.lip"), c.after);
    EXPECT_FALSE(fs::exists("liptmp.lip"));
    EXPECT_EQ(ReadLip("a.lip", Reader::kSpeakerName).value, "Mr Smith");
  }
}

// Having no speaker line is a success without a message, and no line is added. The files come
// close to having one: the key without its space, and a key cut short by the end of the file.
TEST(SetSpeakerNameTest, AFileWithoutASpeakerLineStaysAsItWas) {
  ScratchDir scratch;
  for (const std::string& file :
       {""s, "no speaker\r\nspeaker_name\r\n"s, "PHRASE unicode 2 \0\n\r\nspeaker_nam"s}) {
    WriteFile("a.lip", file);
    const LipResult got = WriteLip("a.lip", Writer::kSpeakerName, "Bob");
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.messages, std::vector<std::string>{});
    EXPECT_EQ(ReadFile("a.lip"), file);
    EXPECT_FALSE(fs::exists("liptmp.lip"));
  }
}

// The space after the key must be written even for an empty name. It is part of the key, so
// without it the line would no longer count as a speaker line and a later write would not find it.
TEST(SetSpeakerNameTest, AnEmptyNameReadsBackEmpty) {
  ScratchDir scratch;
  WriteFile("a.lip", "speaker_name Bob\r\n");
  ASSERT_TRUE(WriteLip("a.lip", Writer::kSpeakerName, "").ok);
  EXPECT_EQ(ReadFile("a.lip"), "speaker_name \r\n");
  const LipResult read = ReadLip("a.lip", Reader::kSpeakerName);
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.value, "");
}

}  // namespace
}  // namespace tzk::test
