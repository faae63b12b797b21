// `tzk lip text` and `tzk lip speaker` with the texts users type: non-ASCII text reaches the
// unicode phrase as UTF-16LE and the plain-text line as given, values the readers could not
// give back are refused, and a field the file does not have is said.
#include <gtest/gtest.h>

#include "tests/support/support.h"

#ifdef _WIN32
#include "platform/fs.h"
#endif

namespace tzk::test {
namespace {

using namespace std::string_literals;

const std::string kFile =
    "LIPSYNC 1\r\nPLAINTEXT\r\n{\r\nHi\r\n}\r\nPHRASE unicode 4 H\0i\0\r\n"
    "speaker_name Bob\r\n"s;

// The file after `tzk lip text` wrote `text`, whose UTF-16LE form is `phrase`.
std::string Written(const std::string& text, const std::string& phrase) {
  return "LIPSYNC 1\r\nPLAINTEXT\r\n{\r\n" + text + "\r\n}\r\nPHRASE unicode " +
         std::to_string(phrase.size()) + " " + phrase + "\r\nspeaker_name Bob\r\n";
}

#ifdef _WIN32
// The argument arrives in the system code page: the phrase is what that converts to. The euro
// sign is a byte of 0x80..0x9F in the Western code pages, which widening would not make U+20AC.
TEST(LipTextTest, ATextOfTheCodePageBecomesItsUtf16) {
  ScratchDir scratch;
  const std::wstring text = L"Gr\u00fc\u00dfe \u20ac";
  std::string narrow;
  if (!platform::ToCodePage(text, &narrow)) GTEST_SKIP() << "the code page lacks the text";
  WriteFile("a.lip", kFile);
  const RunResult set = RunProgramWide(TZK_PATH, {L"lip", L"text", L"a.lip", text});
  ASSERT_EQ(set.exitCode, 0) << set.output << set.error;
  EXPECT_EQ(set.output, "");
  EXPECT_EQ(ReadFile("a.lip"),
            Written(narrow, Bytes({'G', 0, 'r', 0, 0xFC, 0, 0xDF, 0, 'e', 0, ' ', 0, 0xAC, 0x20})));
  EXPECT_EQ(RunProgram(TZK_PATH, {"lip", "text", "a.lip"}).output, narrow + "\n");
}
#else
TEST(LipTextTest, Utf8TextBecomesItsUtf16AndPrintsAsGiven) {
  ScratchDir scratch;
  const std::string text =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xF0\x9F\x98\x80";
  WriteFile("a.lip", kFile);
  const RunResult set = RunProgram(TZK_PATH, {"lip", "text", "a.lip", text});
  ASSERT_EQ(set.exitCode, 0) << set.output << set.error;
  EXPECT_EQ(set.output, "");
  EXPECT_EQ(ReadFile("a.lip"), Written(text, Bytes({'G', 0, 'r', 0, 0xFC, 0, 0xDF, 0, 'e', 0, ' ',
                                                    0, 0x3D, 0xD8, 0x00, 0xDE})));
  EXPECT_EQ(RunProgram(TZK_PATH, {"lip", "text", "a.lip"}).output, text + "\n");
}
#endif

TEST(LipTextTest, ValuesTooLongToReadBackAreRefused) {
  ScratchDir scratch;
  WriteFile("a.lip", kFile);
  const std::string tooLong(10240, 'x');
  const RunResult text = RunProgram(TZK_PATH, {"lip", "text", "a.lip", tooLong});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_EQ(text.error,
            "LIP: Text does not fit in the 10240-byte buffer, lip file not changed: a.lip\n");
  const RunResult name = RunProgram(TZK_PATH, {"lip", "speaker", "a.lip", tooLong});
  EXPECT_EQ(name.exitCode, 1);
  EXPECT_EQ(
      name.error,
      "LIP: Speaker name does not fit in the 10240-byte buffer, lip file not changed: a.lip\n");
  EXPECT_EQ(ReadFile("a.lip"), kFile);
  // The longest that is taken prints back whole.
  const std::string longest(10239, 'y');
  ASSERT_EQ(RunProgram(TZK_PATH, {"lip", "speaker", "a.lip", longest}).exitCode, 0);
  EXPECT_EQ(RunProgram(TZK_PATH, {"lip", "speaker", "a.lip"}).output, longest + "\n");
}

// A field the file does not have is said on standard error with exit 1, nothing on standard
// output and the file as it was; of the text's two places, one is enough to set, the other's
// absence warned of.
TEST(LipTextTest, AFieldTheFileDoesNotHaveIsSaidAndChangesNothing) {
  const std::string passwd = "root:x:0:0:root:/root:/bin/sh\nbin:x:1:1:bin:/bin:/sbin/nologin\n";
  const std::string blockOnly = "PLAINTEXT\r\n{\r\nold\r\n";
  const std::string phraseOnly = "PHRASE unicode 0 \r\n";
  struct Case {
    std::string file;
    std::vector<std::string> args;
    int exitCode;
    std::string output, error;
    std::string after;  // empty: as it was
  };
  const std::vector<Case> cases = {
      {passwd, {"lip", "text", "a.lip"}, 1, "", "tzk: no plain-text block in: a.lip\n", ""},
      {passwd, {"lip", "speaker", "a.lip"}, 1, "", "tzk: no speaker_name line in: a.lip\n", ""},
      {passwd,
       {"lip", "text", "a.lip", "Hi"},
       1,
       "",
       "tzk: no plain-text block and no PHRASE unicode line in a.lip; nothing was changed\n",
       ""},
      {blockOnly,
       {"lip", "speaker", "a.lip", "Al"},
       1,
       "",
       "tzk: no speaker_name line in a.lip; nothing was changed\n",
       ""},
      {phraseOnly, {"lip", "text", "a.lip"}, 1, "", "tzk: no plain-text block in: a.lip\n", ""},
      {"PLAINTEXT\r\n{\r\n\r\nspeaker_name \r\n", {"lip", "text", "a.lip"}, 0, "\n", "", ""},
      {blockOnly,
       {"lip", "text", "a.lip", "Hi"},
       0,
       "",
       "Lip warning: No unicode text block found in: a.lip\n",
       "PLAINTEXT\r\n{\r\nHi\r\n"},
      {phraseOnly,
       {"lip", "text", "a.lip", "Hi"},
       0,
       "",
       "Lip warning: No plain text block found in: a.lip\n",
       "PHRASE unicode 4 H\0i\0\r\n"s},
  };
  ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + (c.args.size() > 3 ? " set" : " read") + " on " + c.file);
    WriteFile("a.lip", c.file);
    const RunResult run = RunProgram(TZK_PATH, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.error, c.error);
    EXPECT_EQ(ReadFile("a.lip"), c.after.empty() ? c.file : c.after);
    EXPECT_FALSE(fs::exists("liptmp.lip"));
  }
}

}  // namespace
}  // namespace tzk::test
