// Writing the plain text and the unicode phrase: the bytes written, the phrase read by its
// count, blocks cut short by the end of the file, and the warnings.
#include <gtest/gtest.h>

#include "tests/support/lip_support.h"

namespace tzk::test {
namespace {

using namespace std::string_literals;

const std::string kNoPlainText = "Lip warning: No plain text block found in: a.lip";
const std::string kNoUnicode = "Lip warning: No unicode text block found in: a.lip";
const std::string kBadPhrase =
    "Lip warning: Unreadable PHRASE unicode line left unchanged in: a.lip";

const std::string kBlock = "PLAINTEXT\r\n{\r\nold text\r\n}\r\n";
const std::string kNewBlock = "PLAINTEXT\r\n{\r\nHi\r\n}\r\n";

TEST(SetTextTest, HiReplacesYoByteForByte) {
  ScratchDir scratch;
  WriteFile("a.lip",
            "PLAINTEXT\r\n{\r\nYo\r\n}\r\nPHRASE unicode 4 " + Bytes({'Y', 0, 'o', 0}) + "\r\n");
  const LipResult got = WriteLip("a.lip", Writer::kText, "Hi");
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.messages, std::vector<std::string>{});
  EXPECT_EQ(ReadFile("a.lip"),
            "PLAINTEXT\r\n{\r\nHi\r\n}\r\n" +
                Bytes({'P', 'H', 'R', 'A', 'S', 'E',  ' ', 'u',  'n', 'i', 'c', 'o',
                       'd', 'e', ' ', '4', ' ', 0x48, 0,   0x69, 0,   13,  10}));
  EXPECT_FALSE(fs::exists("liptmp.lip"));
  EXPECT_EQ(ReadLip("a.lip", Reader::kPlainText).value, "Hi");
}

TEST(SetTextTest, EmptyTextLeavesCountZeroAndAnEmptyTextLine) {
  ScratchDir scratch;
  WriteFile("a.lip", kBlock + "PHRASE unicode 4 " + Wide("Yo") + " tail\r\n");
  ASSERT_TRUE(WriteLip("a.lip", Writer::kText, "").ok);
  EXPECT_EQ(ReadFile("a.lip"), "PLAINTEXT\r\n{\r\n\r\n}\r\nPHRASE unicode 0  tail\r\n");
  const LipResult read = ReadLip("a.lip", Reader::kPlainText);
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.value, "");
}

TEST(SetTextTest, EveryBlockAndEveryPhraseIsRewritten) {
  ScratchDir scratch;
  const std::string zeros = "z\0z\r\n"s;
  WriteFile("a.lip", "head\r\nPLAINTEXT 1\r\n{ first\r\none\r\n}\r\n" + zeros +
                         "PHRASE unicode 6 " + Wide("one") + "\r\nmiddle\r\n" +
                         "PLAINTEXT 2\r\n{ second\r\n  two  \r\n}\r\nPHRASE unicode 2 " +
                         Wide("2") + "\r\n" + zeros + "end");
  ASSERT_TRUE(WriteLip("a.lip", Writer::kText, "new").ok);
  const std::string phrase = "PHRASE unicode 6 " + Wide("new") + "\r\n";
  EXPECT_EQ(ReadFile("a.lip"), "head\r\nPLAINTEXT 1\r\n{ first\r\nnew\r\n}\r\n" + zeros + phrase +
                                   "middle\r\nPLAINTEXT 2\r\n{ second\r\nnew\r\n}\r\n" + phrase +
                                   zeros + "end");
  EXPECT_EQ(ReadLip("a.lip", Reader::kPlainText).value, "new");
}

TEST(SetTextTest, TheLineAfterPlainTextPassesThroughWhateverItHolds) {
  ScratchDir scratch;
  WriteFile("a.lip", "PLAINTEXT\r\nno brace\r\nold\r\nPHRASE unicode 0 \r\n");
  ASSERT_TRUE(WriteLip("a.lip", Writer::kText, "x").ok);
  EXPECT_EQ(ReadFile("a.lip"),
            "PLAINTEXT\r\nno brace\r\nx\r\nPHRASE unicode 2 " + Wide("x") + "\r\n");
}

// A text far longer than half of any line buffer is written whole, in both places, up to the
// longest the readers give back.
TEST(SetTextTest, LongTextsAreWrittenWhole) {
  ScratchDir scratch;
  for (std::size_t length : {5121u, 10239u}) {
    SCOPED_TRACE(length);
    const std::string text(length, 't');
    WriteFile("a.lip", kBlock + "PHRASE unicode 0 \r\n");
    ASSERT_TRUE(WriteLip("a.lip", Writer::kText, text).ok);
    EXPECT_EQ(ReadFile("a.lip"), "PLAINTEXT\r\n{\r\n" + text + "\r\n}\r\nPHRASE unicode " +
                                     std::to_string(2 * length) + " " + Wide(text) + "\r\n");
  }
}

// The phrase is the text in UTF-16LE and its count the number of bytes that takes; the text
// line gets the bytes as given either way. Text that is not strict UTF-8 is widened byte by
// byte, all of it. On Windows the text is in the system code page (tests/driver/lip_text_test.cpp).
TEST(SetTextTest, ThePhraseIsTheTextInUtf16) {
  struct Case {
    const char* name;
    std::string text;
    std::string phrase;
  };
  const std::vector<Case> cases = {
      {"ASCII", "Hi there", Wide("Hi there")},
#ifndef _WIN32
      {"two-byte characters",
       "Gr\xC3\xBC\xC3\x9F"
       "e",
       Bytes({'G', 0, 'r', 0, 0xFC, 0, 0xDF, 0, 'e', 0})},
      {"a character whose UTF-16 holds 0x0A", "\xC4\x8A!", Bytes({0x0A, 0x01, '!', 0})},
      {"U+FFFF", "\xEF\xBF\xBF", Bytes({0xFF, 0xFF})},
      {"U+1F600, a surrogate pair", "a\xF0\x9F\x98\x80", Bytes({'a', 0, 0x3D, 0xD8, 0x00, 0xDE})},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", Bytes({0xFF, 0xDB, 0xFF, 0xDF})},
      {"a Latin-1 byte", "G\xFC", Bytes({'G', 0, 0xFC, 0})},
      {"valid UTF-8, then a stray byte", "\xC3\xBC\xFF", Bytes({0xC3, 0, 0xBC, 0, 0xFF, 0})},
      {"an overlong slash", "\xC0\xAF", Bytes({0xC0, 0, 0xAF, 0})},
      {"an overlong three-byte form", "\xE0\x9F\xBF", Bytes({0xE0, 0, 0x9F, 0, 0xBF, 0})},
      {"a surrogate in UTF-8", "\xED\xA0\x80", Bytes({0xED, 0, 0xA0, 0, 0x80, 0})},
      {"above U+10FFFF", "\xF4\x90\x80\x80", Bytes({0xF4, 0, 0x90, 0, 0x80, 0, 0x80, 0})},
      {"a sequence cut short", "x\xE2\x82", Bytes({'x', 0, 0xE2, 0, 0x82, 0})},
#endif
  };
  ScratchDir scratch;
  const std::string file = kBlock + "PHRASE unicode 4 " + Wide("Yo") + " tail\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("a.lip", file);
    const LipResult got = WriteLip("a.lip", Writer::kText, c.text);
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.messages, std::vector<std::string>{});
    EXPECT_EQ(ReadFile("a.lip"), "PLAINTEXT\r\n{\r\n" + c.text + "\r\n}\r\nPHRASE unicode " +
                                     std::to_string(c.phrase.size()) + " " + c.phrase +
                                     " tail\r\n");
    EXPECT_EQ(ReadLip("a.lip", Reader::kPlainText).value, c.text);
    // The count covers the phrase exactly: the next rewrite finds the tail where it was.
    ASSERT_TRUE(WriteLip("a.lip", Writer::kText, "Hi").ok);
    EXPECT_EQ(ReadFile("a.lip"), kNewBlock + "PHRASE unicode 4 " + Wide("Hi") + " tail\r\n");
  }
}

struct PhraseCase {
  const char* name;
  std::string before;  // the phrase line and whatever follows it to the end of the file
  std::string after;   // the same after SetText("Hi"); empty when it must stay as it was
};

// The phrase is "PHRASE unicode ", the count n, one space, n bytes, then the tail to the end of
// the line: the n bytes may hold line ends and zero bytes, the tail is kept whole.
TEST(SetTextTest, ThePhraseIsReadByItsCount) {
  const std::string hi = "PHRASE unicode 4 " + Wide("Hi");
  const std::string longTail = " " + std::string(5000, 'q') + "\0q"s + "\r\n";
  const std::vector<PhraseCase> cases = {
      {"old text with 0x0A bytes", "PHRASE unicode 4 " + Bytes({10, 0, 10, 0}) + "\r\nnext\r\n",
       hi + "\r\nnext\r\n"},
      {"old text ending in 0x0A at the line end",
       "PHRASE unicode 4 " + Bytes({'a', 0, 0, 10}) + " t\r\nnext\r\n", hi + " t\r\nnext\r\n"},
      {"old text ending in the 0x0A that ends the line", "PHRASE unicode 3 ab\n\nnext\r\n",
       hi + "\nnext\r\n"},
      {"old text ending right before the line end", "PHRASE unicode 2 ab\nnext\r\n",
       hi + "\nnext\r\n"},
      {"old text holding a whole line that looks like a key",
       "PHRASE unicode 22 a\nPLAINTEXT\r\n{\r\nb\r\nc\r\n\r\nx\r\n", hi + "\r\nx\r\n"},
      {"a tail of thousands of bytes with a zero byte", "PHRASE unicode 2 " + Wide("o") + longTail,
       hi + longTail},
      {"text before the key is kept", "\0 xPHRASE unicode 2 ab\r\n"s, "\0 x"s + hi + "\r\n"},
      {"old text up to the end of the file, no tail", "PHRASE unicode 4 " + Wide("Yo"), hi},
      {"count zero", "PHRASE unicode 0 \r\n", hi + "\r\n"},
      {"a leading zero in the count", "PHRASE unicode 02 ab\r\n", hi + "\r\n"},
      {"no count", "PHRASE unicode x\r\nnext\r\n", ""},
      {"no space after the key", "PHRASE unicode\r\n", ""},
      {"a negative count", "PHRASE unicode -2 ab\r\n", ""},
      {"a signed count", "PHRASE unicode +2 ab\r\n", ""},
      {"a count past the end of the file", "PHRASE unicode 8 ab\r\nc\r\n", ""},
      {"a count past any file", "PHRASE unicode 99999999999999999999999 ab\r\n", ""},
      {"no space after the count", "PHRASE unicode 2\r\n", ""},
      {"no space after the count, text follows", "PHRASE unicode 2ab\r\n", ""},
      {"a count at the end of the file", "PHRASE unicode 2", ""},
  };
  ScratchDir scratch;
  for (const PhraseCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("a.lip", "a\r\n" + c.before);
    const LipResult got = WriteLip("a.lip", Writer::kText, "Hi");
    EXPECT_TRUE(got.ok);
    if (c.after.empty()) {
      EXPECT_EQ(ReadFile("a.lip"), "a\r\n" + c.before);
      EXPECT_EQ(got.messages, (std::vector<std::string>{kBadPhrase, kNoPlainText, kNoUnicode}));
    } else {
      EXPECT_EQ(ReadFile("a.lip"), "a\r\n" + c.after);
      EXPECT_EQ(got.messages, std::vector<std::string>{kNoPlainText});
    }
  }
}

TEST(SetTextTest, AnUnreadablePhraseDoesNotHideAGoodOne) {
  ScratchDir scratch;
  WriteFile("a.lip", kBlock + "PHRASE unicode x\r\nPHRASE unicode 0 \r\nPHRASE unicode -1 \r\n");
  const LipResult got = WriteLip("a.lip", Writer::kText, "Hi");
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(ReadFile("a.lip"), kNewBlock + "PHRASE unicode x\r\nPHRASE unicode 4 " + Wide("Hi") +
                                   "\r\nPHRASE unicode -1 \r\n");
  EXPECT_EQ(got.messages, std::vector<std::string>(2, kBadPhrase));
}

TEST(SetTextTest, WarnsOfWhatItDidNotFindAndChangesNothingElse) {
  ScratchDir scratch;
  const std::string file = "plain\0line\r\nspeaker_name Bob\r\nlast"s;
  WriteFile("a.lip", file);
  const LipResult got = WriteLip("a.lip", Writer::kText, "Hi");
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.messages, (std::vector<std::string>{kNoPlainText, kNoUnicode}));
  EXPECT_EQ(ReadFile("a.lip"), file);
  EXPECT_FALSE(fs::exists("liptmp.lip"));
}

// A file that ends inside a block keeps every byte; that block adds nothing and does not count
// as found.
TEST(SetTextTest, ABlockCutShortByTheEndOfTheFileIsKept) {
  const std::string phrase = "PHRASE unicode 0 \r\n";
  const std::string newPhrase = "PHRASE unicode 4 " + Wide("Hi") + "\r\n";
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"after the PLAINTEXT line",
       phrase + "PLAINTEXT\r\n",
       newPhrase + "PLAINTEXT\r\n",
       {kNoPlainText}},
      {"after the { line",
       phrase + "PLAINTEXT\r\n{\r\n",
       newPhrase + "PLAINTEXT\r\n{\r\n",
       {kNoPlainText}},
      {"inside the { line",
       phrase + "PLAINTEXT\r\n{",
       newPhrase + "PLAINTEXT\r\n{",
       {kNoPlainText}},
      {"after a whole block",
       kBlock + phrase + "PLAINTEXT\r\n{\r\n",
       kNewBlock + newPhrase + "PLAINTEXT\r\n{\r\n",
       {}},
  };
  ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("a.lip", c.before);
    const LipResult got = WriteLip("a.lip", Writer::kText, "Hi");
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(ReadFile("a.lip"), c.after);
    EXPECT_EQ(got.messages, c.messages);
  }
}

}  // namespace
}  // namespace tzk::test
