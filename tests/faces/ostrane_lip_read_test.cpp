// Reading the plain text and the speaker name: every reading rule, and what is left in the
// caller's buffer when reading fails.
#include <gtest/gtest.h>

#include "tests/support/fault.h"
#include "tests/support/lip_support.h"

namespace tzk::test {
namespace {

using namespace std::string_literals;

// The checks compare whole message lines, so the wording and the name a.lip must match exactly;
// CheckRead writes its cases under that name for this reason.
const std::string kUnexpected = "LIP: Warning: unexpected line data in file: a.lip";
// The size is spelled out here, while the cases build their texts from
// OstraneLip::kValueBufferSize, so changing that constant means changing this line and the next
// one too.
const std::string kTextTooLong =
    "LIP: Plain text does not fit in the 10240-byte buffer, in file: a.lip";
const std::string kNameTooLong =
    "LIP: Speaker name does not fit in the 10240-byte buffer, in file: a.lip";

// One file and what a read of it must give. The value is checked even when ok is false: a read
// that fails in a second block still leaves the first block's text in the buffer.
struct ReadCase {
  const char* name;
  std::string file;
  bool ok;
  std::string value;
  std::vector<std::string> messages;
};

// Runs the cases through one reader in a single scratch directory, writing a.lip anew for each, so
// a case depends on nothing but its own file.
void CheckRead(Reader reader, const std::vector<ReadCase>& cases) {
  ScratchDir scratch;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("a.lip", c.file);
    // The expected length goes along so that a value with zero bytes is compared whole: for
    // "a\0b\0" that is four bytes. The second read below passes no length and must stop at the
    // first zero byte, giving "a"; a value without one is expected in full, as find then returns
    // npos.
    const LipResult got = ReadLip("a.lip", reader, c.value.size());
    EXPECT_EQ(got.ok, c.ok);
    EXPECT_EQ(got.value, c.value);
    // The value is terminated, so that the caller sees exactly it.
    EXPECT_EQ(ReadLip("a.lip", reader).value, c.value.substr(0, c.value.find('\0')));
    EXPECT_EQ(got.messages, c.messages);
    // A read must leave the file as it was, also when it fails.
    EXPECT_EQ(ReadFile("a.lip"), c.file);
  }
}

TEST(GetPlainTextTest, ReadingRules) {
  // The two lines that come before a text, so whatever a case appends first is the text line.
  const std::string block = "PLAINTEXT\r\n{\r\n";
  // One byte less than the buffer, as the terminator needs the last one. With 10240 bytes that is
  // 10239 characters; the cases that add a y reach 10240 and must fail.
  const std::string longest(OstraneLip::kValueBufferSize - 1, 'x');
  // A block that breaks off at the end of the file is no error and leaves the value found so far,
  // but a line after PLAINTEXT that has no { is one. CRLF counts as one line end, LF followed by
  // CR as two: in "PLAINTEXT\n\r{" the line after the key is therefore empty, and the read fails
  // before it gets to the {.
  CheckRead(
      Reader::kPlainText,
      {
          {"no block", "speaker_name Bob\r\nPHRASE unicode 0 \r\n", true, "", {}},
          {"empty file", "", true, "", {}},
          {"leading spaces kept", block + "  hello  \r\n}\r\n", true, "  hello", {}},
          {"trailing spaces go, and the first CR ends the line",
           block + "a b \r \n\r \r\n",
           true,
           "a b",
           {}},
          {"a text of only spaces", block + "   \r\n", true, "", {}},
          {"the key anywhere in its line, a { anywhere in the next",
           "x PLAINTEXT y\r\n  {x\r\nhi\r\n",
           true,
           "hi",
           {}},
          {"the last block wins", block + "one\r\n}\r\n" + block + "two\r\n}\r\n", true, "two", {}},
          {"a text line with zero bytes, ended by a CR alone",
           block + "a\0b\0\rc\r\n"s + "}\r\n",
           true,
           "a\0b\0"s,
           {}},
          {"a text line at the end of the file without a line end", block + "end", true, "end", {}},
          {"no { line", "PLAINTEXT\r\nhello\r\n", false, "", {kUnexpected}},
          {"an LF and then a CR are two line ends, with an empty line between",
           "PLAINTEXT\n\r{\rhello\r",
           false,
           "",
           {kUnexpected}},
          {"no { line in the second block: the first is kept",
           block + "one\r\n}\r\nPLAINTEXT\r\n}\r\ntwo\r\n",
           false,
           "one",
           {kUnexpected}},
          {"ends right after PLAINTEXT", "PLAINTEXT\r\n", true, "", {}},
          {"ends right after the { line", block, true, "", {}},
          {"ends inside the second block", block + "one\r\n}\r\n" + block, true, "one", {}},
          {"the longest text that fits", block + longest + "\r\n", true, longest, {}},
          {"a text that does not fit", block + longest + "y\r\n", false, "", {kTextTooLong}},
          {"a text that does not fit in the second block",
           block + "one\r\n" + block + longest + "y\r\n",
           false,
           "one",
           {kTextTooLong}},
      });
}

// The rules differ from those of the text: the first match wins instead of the last, and trailing
// spaces are kept.
TEST(GetSpeakerNameTest, ReadingRules) {
  const std::string longest(OstraneLip::kValueBufferSize - 1, 'x');
  // The key includes its trailing space, and the name starts after the first space of the line,
  // wherever the key stands. So "speaker_name" and two spaces give a name of one space, and "the
  // speaker_name Bob" gives "speaker_name Bob".
  CheckRead(
      Reader::kSpeakerName,
      {
          {"no speaker line", "PLAINTEXT\r\n{\r\nhi\r\n", true, "", {}},
          {"the bare key names no one", "speaker_name \r\n", true, "", {}},
          {"a name", "a\r\nspeaker_name Mr Smith\r\nb\r\n", true, "Mr Smith", {}},
          {"trailing spaces stay", "speaker_name Bob  \r\n", true, "Bob  ", {}},
          {"one space after the key", "speaker_name  \r\n", true, " ", {}},
          {"the first CR ends the name", "speaker_name Al\r\r\n\r\n", true, "Al", {}},
          {"a CR alone ends the name", "speaker_name Al\rspeaker_name Bo\r", true, "Al", {}},
          {"a space before the key: all after the first space",
           " speaker_name Bob\r\n",
           true,
           "speaker_name Bob",
           {}},
          {"text before the key", "the speaker_name Bob\r\n", true, "speaker_name Bob", {}},
          {"the first speaker line counts",
           "speaker_name One\r\nspeaker_name Two\r\n",
           true,
           "One",
           {}},
          {"the first line of the file", "speaker_name First\r\nrest\r\n", true, "First", {}},
          {"at the end of the file without a line end", "x\nspeaker_name Last", true, "Last", {}},
          {"a name with a zero byte", "speaker_name A\0B\r\n"s, true, "A\0B"s, {}},
          {"the key without its space is no speaker line", "speaker_name\r\n", true, "", {}},
          {"the longest name that fits", "speaker_name " + longest + "\r\n", true, longest, {}},
          {"a name that does not fit",
           "speaker_name " + longest + "y\r\n",
           false,
           "",
           {kNameTooLong}},
      });
}

TEST(LipReadTest, NothingIsReadWhenClosedOrMissing) {
  ScratchDir scratch;
  // A known content, so that the check further down shows that none of the failing reads wrote to
  // the buffer.
  char out[OstraneLip::kValueBufferSize] = "untouched";
  OstraneLip lip;
  CapturedOutput captured;
  EXPECT_FALSE(lip.GetPlainText(out));
  EXPECT_FALSE(lip.GetSpeakerName(out));
  EXPECT_FALSE(lip.SetText("x"));
  EXPECT_FALSE(lip.SetSpeakerName("x"));
  // A closed object refuses all four calls without printing. The capture goes on to the end of the
  // test, so the later count of lines covers these calls as well.
  EXPECT_EQ(captured.text(), "");

  // Open succeeds for a path that does not exist; the error comes from the getters, once for each
  // call, which makes the two equal lines expected below.
  ASSERT_TRUE(lip.Open("missing.lip"));
  EXPECT_TRUE(lip.IsOpen());
  EXPECT_FALSE(lip.GetPlainText(out));
  EXPECT_FALSE(lip.GetSpeakerName(out));
  EXPECT_STREQ(out, "untouched");
  EXPECT_EQ(captured.Lines(), std::vector<std::string>(2, "LIP: Error opening file: missing.lip"));

  lip.Close();
  EXPECT_FALSE(lip.IsOpen());
  EXPECT_FALSE(fs::exists("missing.lip"));
}

// A liptmp.lip in the working directory is what a rewrite cut short leaves: the readers say so
// and read on. Only the working directory counts, as it is where the rewrites put their copy.
TEST(LipReadTest, WarnsWhileALipTmpIsInTheWorkingDirectory) {
  ScratchDir scratch;
  const std::string warning =
      "Lip warning: A lip rewrite was cut short, the original may be in liptmp.lip: ";
  // Lone CRs end the lines here, and the one file holds both a text and a name, so both readers
  // can use it.
  const std::string lip = "PLAINTEXT\r{\rhello\rspeaker_name Bob\r";
  WriteFile("a.lip", lip);
  WriteFile("sub/a.lip", lip);
  // A decoy: if the look went to the lip file's own directory, the quiet reads of sub/a.lip would
  // warn.
  WriteFile("sub/liptmp.lip", "beside the file, not in the working directory");
  for (Reader reader : {Reader::kPlainText, Reader::kSpeakerName}) {
    const std::string value = reader == Reader::kPlainText ? "hello" : "Bob";
    for (const char* path : {"a.lip", "sub/a.lip"}) {
      SCOPED_TRACE(path);
      const LipResult quiet = ReadLip(path, reader);
      EXPECT_TRUE(quiet.ok);
      EXPECT_EQ(quiet.value, value);
      EXPECT_EQ(quiet.messages, std::vector<std::string>{});
    }
    // Made inside the loop and removed at its end, because the second reader's quiet reads need a
    // working directory without it.
    WriteFile("liptmp.lip", "the original");
    for (const char* path : {"a.lip", "sub/a.lip"}) {
      SCOPED_TRACE(path);
      const LipResult warned = ReadLip(path, reader);
      EXPECT_TRUE(warned.ok);
      EXPECT_EQ(warned.value, value);
      // The warning ends with the path as it was passed to Open, so sub/a.lip is named with its
      // directory.
      EXPECT_EQ(warned.messages, std::vector<std::string>{warning + path});
    }
    // Most of all when the file is not there: its original may be all there is.
    EXPECT_EQ(ReadLip("missing.lip", reader).messages,
              (std::vector<std::string>{warning + "missing.lip",
                                        "LIP: Error opening file: missing.lip"}));
    EXPECT_EQ(ReadFile("liptmp.lip"), "the original");
    EXPECT_EQ(ReadFile("a.lip"), lip);
    fs::remove("liptmp.lip");
  }
}

// Each platform call of a read failing in turn: false, one line, the value empty. Only the look
// for a liptmp.lip may fail without consequence: the file is read, with nothing to say.
TEST(LipReadTest, EveryFailingCallIsReported) {
  ScratchDir scratch;
  // Long enough to take several reads of the scanner's buffer.
  std::string file(200000, 'x');
  // Both values come after the 200000 filler bytes, so a reader has to get through all of them
  // first, and a failure in any of those reads must show.
  file += "\r\nPLAINTEXT\r\n{\r\nhello\r\nspeaker_name Bob\r\n";
  WriteFile("a.lip", file);
  for (Reader reader : {Reader::kPlainText, Reader::kSpeakerName}) {
    const std::string value = reader == Reader::kPlainText ? "hello" : "Bob";
    LipResult got;
    // Each run replaces got, which the check below then inspects through its reference.
    const auto read = [&] { got = ReadLip("a.lip", reader); };
    const auto reported = [&](const platform::fault::FaultPoint& point) {
      if (point.op == platform::fault::Op::kFileId) {
        EXPECT_TRUE(got.ok);
        EXPECT_EQ(got.value, value);
        EXPECT_EQ(got.messages, std::vector<std::string>{});
        return;
      }
      EXPECT_FALSE(got.ok);
      EXPECT_EQ(got.messages.size(), 1u);
      // rfind with position 0 tests for a prefix. The at() throws if there is no message, where an
      // index would read past the end.
      EXPECT_EQ(got.messages.at(0).rfind("LIP: Error ", 0), 0u) << got.messages.at(0);
      // The buffer is left as it was when the file could not be opened, and empty after that.
      const bool opened = point.op != platform::fault::Op::kOpen;
      // A buffer that was never written comes back as its full size in Z, with no terminator to
      // shorten it; once the file is open, a failure must leave an empty string instead.
      EXPECT_EQ(got.value, opened ? "" : std::string(OstraneLip::kValueBufferSize, 'Z'));
    };
    const std::uint64_t points = platform::fault::SweepFaults(read, reported);
    // After the sweep, got must hold a run in which nothing failed, which shows that the sweep got
    // past the last call.
    EXPECT_TRUE(got.ok);
    EXPECT_EQ(got.value, value);
    ReportFaultPoints(points);
  }
  EXPECT_EQ(ReadFile("a.lip"), file);
}

}  // namespace
}  // namespace tzk::test
