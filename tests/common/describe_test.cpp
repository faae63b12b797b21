// tzk::Describe and tzk::CodeName: an Error in words, as the tools and the example print it.
#include <gtest/gtest.h>
#include <tzk/error.h>

#include <string>

#include "common/error_from.h"

namespace tzk {
namespace {

// Errors are built by hand and turned into text, so no file is touched and the system's words are
// a fixed string. Made passes on what MakeError takes; step, systemText and bytes, which only some
// cases need, are set on its result afterwards. Describe is checked for the full line and CodeName
// for its short fixed word.
Error Made(ErrorCode code, Subject subject, std::string path, std::string name = {}) {
  return MakeError(code, subject, std::move(path), std::move(name));
}

TEST(DescribeTest, SaysTheReasonThenTheFileTheResourceAndTheSystemsWords) {
  // The code gives the reason here; the step, kOpenError, leaves no trace in the text.
  Error missing = Made(ErrorCode::kNotFound, Subject::kPackage, "game.tzk");
  missing.step = ErrorCode::kOpenError;
  missing.systemText = "No such file or directory";
  // When cancelled, the step does show: kReadError becomes "while reading".
  Error cancelled = Made(ErrorCode::kCancelled, Subject::kResourceFile, "a.wav");
  cancelled.step = ErrorCode::kReadError;
  Error dead = Made(ErrorCode::kDeadBytes, Subject::kPackage, "p.tzk");
  dead.bytes = 12;
  // One code can read two ways: kNotFound is "not found" without a name and "no such resource"
  // with one. With kNone and no path or name, as for kNoMemory, the reason stands alone, without a
  // colon.
  const struct {
    Error error;
    const char* said;
  } cases[] = {
      {missing, "not found: the package game.tzk (No such file or directory)"},
      {Made(ErrorCode::kNotFound, Subject::kPackage, "game.tzk", "sounds/door.wav"),
       "no such resource: the package game.tzk, resource sounds/door.wav"},
      {Made(ErrorCode::kNotAPackage, Subject::kBackup, "undo.tzk"),
       "not a valid or usable package: the backup undo.tzk"},
      {cancelled, "cancelled while reading: the resource file a.wav"},
      {dead, "12 dead bytes: the package p.tzk"},
      {Made(ErrorCode::kMalformed, Subject::kLipFile, "a.lip", "PHRASE unicode"),
       "unexpected line data: the lip file a.lip, field PHRASE unicode"},
      {Made(ErrorCode::kNotThisFile, Subject::kNote, "tmp.tzk.note", "other.tzk"),
       "the note says the copy holds another file: the note tmp.tzk.note, which holds other.tzk"},
      {Made(ErrorCode::kNoMemory, Subject::kNone, ""), "not enough memory"},
      {Made(ErrorCode::kUnsafeName, Subject::kNone, "", "../x"),
       "unsafe resource name: resource ../x"},
      // One line, whatever a name holds.
      {Made(ErrorCode::kOverlap, Subject::kPackage, "p.tzk", "a\nb"),
       "data overlaps another resource's: the package p.tzk, resource a\\x0Ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(Describe(c.error), c.said);
}

TEST(DescribeTest, NamesEachCodeAsScriptsMatchIt) {
  // These are C strings, compared by content; EXPECT_EQ would compare their addresses.
  EXPECT_STREQ(CodeName(ErrorCode::kNotFound), "not-found");
  EXPECT_STREQ(CodeName(ErrorCode::kReadError), "read-error");
  EXPECT_STREQ(CodeName(ErrorCode::kNotAPackage), "not-a-package");
  EXPECT_STREQ(CodeName(ErrorCode::kDuplicateName), "duplicate-name");
  EXPECT_STREQ(CodeName(ErrorCode::kOther), "other");
}

}  // namespace
}  // namespace tzk
