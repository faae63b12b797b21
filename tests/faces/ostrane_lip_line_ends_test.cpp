// Line ends: a CR alone, an LF and a CRLF, in any mix, end lines for both readers and both
// rewrites. A rewrite writes only the line of the field it sets, and ends it in CRLF whatever it
// ended in before; every other byte, the other lines' ends among them, comes out as it went in.
#include <gtest/gtest.h>

#include "tests/support/lip_support.h"

namespace tzk::test {
namespace {

using namespace std::string_literals;

// The old phrase, UTF-16LE with the bytes 0x0D and 0x0A in it, side by side both ways round:
// they are text, not line ends.
const std::string kOldPhrase = Bytes({0x0D, 0x01, 0x0A, 0x0D, 0x0D, 0x0A});

// One lip file, its eight lines each followed by the line end of `ends` at its place.
std::string Fixture(const std::vector<std::string>& ends, const std::string& text,
                    const std::string& phrase, const std::string& speaker) {
  const std::vector<std::string> lines = {
      "LIPSYNC 1",
      "PLAINTEXT",
      "{",
      text,
      "}",
      "PHRASE unicode " + std::to_string(phrase.size()) + " " + phrase + " tail",
      "speaker_name " + speaker,
      "end",
  };
  std::string file;
  for (std::size_t i = 0; i < lines.size(); ++i) file += lines[i] + ends.at(i);
  return file;
}

// `ends` with the line end of line `i` as a rewrite writes it: the first line end there becomes
// a CRLF, and whatever empty lines follow it stay.
std::vector<std::string> Rewritten(std::vector<std::string> ends, std::size_t i) {
  std::string& end = ends.at(i);
  if (end.rfind("\r\n", 0) == 0) return ends;
  end = "\r\n" + (end.empty() ? end : end.substr(1));
  return ends;
}

TEST(LipLineEndsTest, EveryKindOfLineEndInAnyMix) {
  struct Case {
    const char* name;
    std::vector<std::string> ends;
  };
  const std::vector<Case> cases = {
      {"LF", std::vector<std::string>(8, "\n")},
      {"CRLF", std::vector<std::string>(8, "\r\n")},
      {"CR alone", std::vector<std::string>(8, "\r")},
      {"mixed", {"\r", "\n", "\r\n", "\r", "\n", "\r", "\r\n", "\n"}},
      {"mixed, the last line without one", {"\n", "\r", "\r", "\r\n", "\r", "\n", "\r", ""}},
      {"empty lines after the fields", {"\r", "\r\n", "\n", "\r\r\n", "\n", "\n\r", "\r\n\n", ""}},
  };
  ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Trailing spaces belong to the text line: the reader leaves them out, SetText replaces them.
    const std::string file = Fixture(c.ends, "old text  ", kOldPhrase, "Bob");
    WriteFile("a.lip", file);
    const LipResult plain = ReadLip("a.lip", Reader::kPlainText);
    EXPECT_TRUE(plain.ok);
    EXPECT_EQ(plain.value, "old text");
    const LipResult speaker = ReadLip("a.lip", Reader::kSpeakerName);
    EXPECT_TRUE(speaker.ok);
    EXPECT_EQ(speaker.value, "Bob");
    EXPECT_EQ(plain.messages, std::vector<std::string>{});
    EXPECT_EQ(speaker.messages, std::vector<std::string>{});

    const LipResult text = WriteLip("a.lip", Writer::kText, "Hi");
    EXPECT_TRUE(text.ok);
    EXPECT_EQ(text.messages, std::vector<std::string>{});
    EXPECT_EQ(ReadFile("a.lip"), Fixture(Rewritten(c.ends, 3), "Hi", Wide("Hi"), "Bob"));
    EXPECT_EQ(ReadLip("a.lip", Reader::kPlainText).value, "Hi");

    WriteFile("a.lip", file);
    const LipResult name = WriteLip("a.lip", Writer::kSpeakerName, "Mr Smith");
    EXPECT_TRUE(name.ok);
    EXPECT_EQ(name.messages, std::vector<std::string>{});
    EXPECT_EQ(ReadFile("a.lip"),
              Fixture(Rewritten(c.ends, 6), "old text  ", kOldPhrase, "Mr Smith"));
    EXPECT_EQ(ReadLip("a.lip", Reader::kSpeakerName).value, "Mr Smith");
    EXPECT_FALSE(fs::exists("liptmp.lip"));
  }
}

// Read as one line, this file once lost everything but its speaker line.
TEST(LipLineEndsTest, ACrOnlyFileKeepsItsPlainTextWhenItsSpeakerIsSet) {
  ScratchDir scratch;
  const std::string tail = "\r}\rPHRASE unicode 4 "s + Wide("Yo") + "\r";
  WriteFile("a.lip", "speaker_name Bob\rPLAINTEXT\r{\rHello there" + tail);
  ASSERT_TRUE(WriteLip("a.lip", Writer::kSpeakerName, "Old Salt").ok);
  EXPECT_EQ(ReadFile("a.lip"), "speaker_name Old Salt\r\nPLAINTEXT\r{\rHello there" + tail);
  EXPECT_EQ(ReadLip("a.lip", Reader::kPlainText).value, "Hello there");
}

// Files that put each of their line ends, a CRLF split in two among them, across the point where
// reading the file takes its next chunk, wherever that falls within the first 128 KiB.
TEST(LipLineEndsTest, LineEndsReadAlikeWhereverTheyFall) {
  ScratchDir scratch;
  const std::string fields = "PLAINTEXT\r\n{\rHello\rspeaker_name Bob\r\n}\r";
  for (std::size_t at : {65536u, 131072u}) {
    for (std::size_t before = at - fields.size() - 1; before < at; ++before) {
      SCOPED_TRACE(before);
      const std::string head = std::string(before, 'x') + "\n";
      WriteFile("a.lip", head + fields);
      EXPECT_EQ(ReadLip("a.lip", Reader::kPlainText).value, "Hello");
      EXPECT_EQ(ReadLip("a.lip", Reader::kSpeakerName).value, "Bob");
      ASSERT_TRUE(WriteLip("a.lip", Writer::kText, "Hi").ok);
      EXPECT_EQ(ReadFile("a.lip"), head + "PLAINTEXT\r\n{\rHi\r\nspeaker_name Bob\r\n}\r");
      ASSERT_TRUE(WriteLip("a.lip", Writer::kSpeakerName, "Al").ok);
      EXPECT_EQ(ReadFile("a.lip"), head + "PLAINTEXT\r\n{\rHi\r\nspeaker_name Al\r\n}\r");
      if (HasFailure()) return;
    }
  }
}

// A field that ends the file without a line end gets one, as every line the rewrites write
// does; a phrase there keeps its tail as it was, none.
TEST(LipLineEndsTest, AFieldAtTheEndOfTheFileGetsACrLf) {
  ScratchDir scratch;
  WriteFile("a.lip", "PLAINTEXT\r{\rold\rPHRASE unicode 0 ");
  ASSERT_TRUE(WriteLip("a.lip", Writer::kText, "Hi").ok);
  EXPECT_EQ(ReadFile("a.lip"), "PLAINTEXT\r{\rHi\r\nPHRASE unicode 4 " + Wide("Hi"));
  WriteFile("a.lip", "PHRASE unicode 0 \rPLAINTEXT\r{\rold");
  ASSERT_TRUE(WriteLip("a.lip", Writer::kText, "Hi").ok);
  EXPECT_EQ(ReadFile("a.lip"), "PHRASE unicode 4 " + Wide("Hi") + "\rPLAINTEXT\r{\rHi\r\n");
  WriteFile("a.lip", "a\rspeaker_name Bob");
  ASSERT_TRUE(WriteLip("a.lip", Writer::kSpeakerName, "Al").ok);
  EXPECT_EQ(ReadFile("a.lip"), "a\rspeaker_name Al\r\n");
}

}  // namespace
}  // namespace tzk::test
