// The frame both rewrites run in: what stands in the way, a missing file, and every platform
// call failing in turn without the lip file ever being damaged or lost.
#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include "tests/support/fault.h"
#include "tests/support/lip_support.h"

namespace tzk::test {
namespace {

using namespace std::string_literals;

const std::string kTempLeft =
    "Lip warning: Could not delete liptmp.lip, tzk recover removes it: a.lip";
const std::string kNoteLeft =
    "Lip warning: Could not delete liptmp.lip.note, tzk recover removes it: a.lip";
const std::string kOriginalLeftAsTemp =
    "LIP: Could not move the lip file back, its original is whole as liptmp.lip in the working "
    "directory: a.lip";

TEST(LipRewriteTest, ATemporaryFileInTheWayStopsBothRewritesBeforeAnythingIsTouched) {
  ScratchDir scratch;
  const std::string lip = "PLAINTEXT\r\n{\r\nold\r\nspeaker_name Bob\r\n";
  const std::string other = "another lip file's only copy";
  for (Writer writer : {Writer::kText, Writer::kSpeakerName}) {
    WriteFile("a.lip", lip);
    WriteFile("liptmp.lip", other);
    const LipResult got = WriteLip("a.lip", writer, "new");
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.messages,
              std::vector<std::string>{"LIP: A file named liptmp.lip is in the way in the working "
                                       "directory, lip file not changed: a.lip"});
    EXPECT_EQ(ReadFile("a.lip"), lip);
    EXPECT_EQ(ReadFile("liptmp.lip"), other);

    // The lip file may itself bear the temporary name: it is what is in the way.
    EXPECT_FALSE(WriteLip("liptmp.lip", writer, "new").ok);
    EXPECT_EQ(ReadFile("liptmp.lip"), other);
  }
}

TEST(LipRewriteTest, AValueThatWouldSplitItsLineIsRefusedBeforeAnythingIsTouched) {
  ScratchDir scratch;
  const std::string lip = "PLAINTEXT\r\n{\r\nold\r\nPHRASE unicode 2 o\0\r\nspeaker_name Bob\r\n"s;
  WriteFile("a.lip", lip);
  for (const char* value :
       {"two\nlines", "a\r", "\r\nPLAINTEXT", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(value == nullptr ? "null" : value);
    OstraneLip file;
    ASSERT_TRUE(file.Open("a.lip"));
    CapturedOutput out;
    EXPECT_FALSE(file.SetText(value));
    EXPECT_FALSE(file.SetSpeakerName(value));
    EXPECT_EQ(out.text(),
              "LIP: Text holds a line break or is missing, lip file not changed: a.lip\n"
              "LIP: Speaker name holds a line break or is missing, lip file not changed: a.lip\n");
    EXPECT_EQ(ReadFile("a.lip"), lip);
    EXPECT_FALSE(fs::exists("liptmp.lip"));
  }
}

TEST(LipRewriteTest, NullArgumentsAreRefusedWithoutAWord) {
  ScratchDir scratch;
  WriteFile("a.lip", "PLAINTEXT\r\n{\r\nold\r\n");
  OstraneLip lip;
  CapturedOutput out;
  EXPECT_FALSE(lip.Open(nullptr));
  EXPECT_FALSE(lip.IsOpen());
  ASSERT_TRUE(lip.Open("a.lip"));
  EXPECT_FALSE(lip.GetPlainText(nullptr));
  EXPECT_FALSE(lip.GetSpeakerName(nullptr));
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(ReadFile("a.lip"), "PLAINTEXT\r\n{\r\nold\r\n");
}

TEST(LipRewriteTest, AMissingFileIsReportedAndNothingIsCreated) {
  ScratchDir scratch;
  for (Writer writer : {Writer::kText, Writer::kSpeakerName}) {
    const LipResult got = WriteLip("missing.lip", writer, "new");
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.messages,
              std::vector<std::string>{"LIP: Error opening  lip temp file: missing.lip"});
    EXPECT_TRUE(fs::is_empty(scratch.path()));
  }
}

TEST(LipRewriteTest, TheTemporaryCopyLivesInTheWorkingDirectory) {
  ScratchDir scratch;
  WriteFile("sub/a.lip", "PLAINTEXT\r\n{\r\nold\r\nspeaker_name Bob\r\n");
  ASSERT_TRUE(WriteLip("sub/a.lip", Writer::kSpeakerName, "Al").ok);
  WriteFile("sub/liptmp.lip", "in another directory: not in the way");
  ASSERT_TRUE(WriteLip("sub/a.lip", Writer::kText, "new").ok);
  EXPECT_EQ(ReadFile("sub/a.lip"), "PLAINTEXT\r\n{\r\nnew\r\nspeaker_name Al\r\n");
  EXPECT_EQ(ReadFile("sub/liptmp.lip"), "in another directory: not in the way");
  EXPECT_FALSE(fs::exists("liptmp.lip"));
}

// A file large enough that reading and writing it take many platform calls, with zero bytes and
// stray CRs throughout.
std::string LargeLip(const std::string& speakerLine) {
  std::string head;
  std::string tail;
  for (int i = 0; i < 30000; ++i) head += "line " + std::to_string(i) + "\0\r text\r\n"s;
  for (int i = 0; i < 30000; ++i) tail += "\0\0 more "s + std::to_string(i) + "\r\n";
  return head + "PLAINTEXT\r\n{\r\nold\r\n}\r\n" + speakerLine +
         "PHRASE unicode 4 \n\0\n\0 t\r\n"s + tail;
}

struct SweepCase {
  const char* name;
  Writer writer;
  std::string file;
};

class LipRewriteFaultTest : public ::testing::TestWithParam<std::tuple<int, bool>> {};

// Each platform call fails in turn, alone or with every call after it (then even putting the
// file back fails). The result is false with one line, and the lip file is whole: at its path
// with its old bytes and no copy left, or, as the line says, as liptmp.lip.
TEST_P(LipRewriteFaultTest, EveryFailingCallLeavesTheLipFileWhole) {
  static const std::vector<SweepCase> kCases = {
      {"SetText", Writer::kText, LargeLip("speaker_name Bob\r\n")},
      {"SetSpeakerName", Writer::kSpeakerName, LargeLip("speaker_name Bob\r\n")},
      {"SetSpeakerName without a speaker line", Writer::kSpeakerName, LargeLip("no speaker\r\n")},
  };
  const SweepCase& c = kCases.at(static_cast<std::size_t>(std::get<0>(GetParam())));
  const bool sticky = std::get<1>(GetParam());
  ScratchDir scratch;

  WriteFile("a.lip", c.file);
  ASSERT_TRUE(WriteLip("a.lip", c.writer, "new").ok);
  const std::string rewritten = ReadFile("a.lip");

  int failures = 0;
  int copyLeft = 0;
  int leftAsTemp = 0;
  LipResult got;
  const auto prepare = [&] {
    WriteFile("a.lip", c.file);
    std::error_code ignored;
    fs::remove("liptmp.lip", ignored);
    fs::remove("liptmp.lip.note", ignored);
  };
  const auto write = [&] { got = WriteLip("a.lip", c.writer, "new"); };
  const auto leftWhole = [&](const platform::fault::FaultPoint& point) {
    EXPECT_LT(point.call, 1000u);
    const platform::fault::Op firedOp = point.op;
    if (got.ok) {
      EXPECT_EQ(ReadFile("a.lip"), rewritten);
      if (got.messages == std::vector<std::string>{kTempLeft}) {
        // The new file is durable and the note marks it so; the copy left behind is the old
        // file, and a recover keeps the new one over it.
        ++copyLeft;
        EXPECT_EQ(ReadFile("liptmp.lip"), c.file);
        const Result<Recovered> recovered = lip::Recover("a.lip");
        ASSERT_TRUE(recovered);
        if (recovered.value() == Recovered::kMovedBack) {
          // Only when the note could neither be marked nor deleted: every call failed from its
          // last line on. The old file is back, whole.
          EXPECT_TRUE(sticky);
          EXPECT_EQ(ReadFile("a.lip"), c.file);
        } else {
          EXPECT_EQ(recovered.value(), Recovered::kKeptNew);
          EXPECT_EQ(ReadFile("a.lip"), rewritten);
        }
      } else if (got.messages == std::vector<std::string>{kNoteLeft}) {
        // The last step, deleting the note: the rewrite stands, and says so when it leaves the
        // note behind.
        EXPECT_TRUE(firedOp == platform::fault::Op::kRemove || sticky)
            << platform::fault::OpName(firedOp);
      } else if (firedOp == platform::fault::Op::kRemove) {
        // A file left as it was says nothing.
        EXPECT_EQ(got.messages, std::vector<std::string>{});
      } else {
        // Only closing the copy, which was only read from, a move back that works when tried
        // again, the look for a file in the way (the move that follows refuses one anyway), the
        // note's last line (without it, recover puts the original back), and the second name
        // given to the original as it goes back (a copy of it goes back instead) may fail
        // without consequence. Where an open file cannot be given a name (Windows), the original
        // goes back as a copy, and each step of making it may fail and be tried again.
        bool again =
            firedOp == platform::fault::Op::kClose ||
            firedOp == platform::fault::Op::kMoveReplace || firedOp == platform::fault::Op::kMove ||
            firedOp == platform::fault::Op::kFileId || firedOp == platform::fault::Op::kWrite ||
            firedOp == platform::fault::Op::kSync;
#ifdef _WIN32
        again = again || firedOp == platform::fault::Op::kOpen ||
                firedOp == platform::fault::Op::kSetPermissions ||
                firedOp == platform::fault::Op::kSize || firedOp == platform::fault::Op::kSeek ||
                firedOp == platform::fault::Op::kRead;
#endif
        EXPECT_TRUE(again) << platform::fault::OpName(firedOp);
        EXPECT_EQ(got.messages, std::vector<std::string>{});
      }
      if (fs::exists("liptmp.lip")) {
        // The file is back at its path as it was, but the look at its copy, or the delete of
        // it, failed: the copy and its note stay, and a recover clears them. Where the file went
        // back as a copy of it (Windows), the recover puts the original itself back over that.
        EXPECT_TRUE(firedOp == platform::fault::Op::kFileId ||
                    firedOp == platform::fault::Op::kRemove)
            << platform::fault::OpName(firedOp);
        EXPECT_EQ(ReadFile("a.lip"), c.file);
        const Result<Recovered> recovered = lip::Recover("a.lip");
        ASSERT_TRUE(recovered);
#ifdef _WIN32
        EXPECT_EQ(recovered.value(), Recovered::kMovedBack);
#else
        EXPECT_EQ(recovered.value(), Recovered::kNoteCleared);
#endif
        EXPECT_EQ(ReadFile("a.lip"), c.file);
      }
      EXPECT_FALSE(fs::exists("liptmp.lip"));
      return;
    }
    ++failures;
    ASSERT_EQ(got.messages.size(), 1u);
    EXPECT_EQ(got.messages[0].rfind("LIP: ", 0), 0u) << got.messages[0];
    if (got.messages[0] == kOriginalLeftAsTemp) {
      ++leftAsTemp;
      EXPECT_EQ(ReadFile("liptmp.lip"), c.file);
    } else {
      EXPECT_EQ(ReadFile("a.lip"), c.file) << got.messages[0];
      EXPECT_FALSE(fs::exists("liptmp.lip")) << got.messages[0];
    }
  };
  const std::uint64_t points = platform::fault::SweepFaults(write, leftWhole, {sticky, prepare});
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(ReadFile("a.lip"), rewritten);
  ReportFaultPoints(points);
  EXPECT_GT(failures, 3);
  // Alone, a failing look at the copy before it is deleted, or a failing delete, leaves a
  // rewrite that stands (a file left as it was has no copy to delete); from then on, so do the
  // failures of the steps before them that come after the note marks the new file.
  if (!sticky) {
    EXPECT_EQ(copyLeft, rewritten != c.file ? 2 : 0);
  }
  // Putting the file back can only fail when every call from some point on fails.
  if (sticky) {
    EXPECT_GT(leftAsTemp, 0);
  } else {
    EXPECT_EQ(leftAsTemp, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(AloneOrFromThenOn, LipRewriteFaultTest,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Bool()));

}  // namespace
}  // namespace tzk::test
