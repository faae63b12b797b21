// The core's lip operations (tzk::lip): the values they return, the Error each main failure
// makes, the warnings in the order they happen, and not a word printed.
#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include "faces/lines.h"
#include "lip/core.h"
#include "tests/support/fault.h"
#include "tests/support/lip_support.h"

namespace tzk::test {
namespace {

using namespace std::string_literals;

// The code, subject and name of an Error, for comparing several at once.
struct Seen {
  ErrorCode code;
  Subject subject;
  std::string name;
  bool operator==(const Seen& other) const {
    return code == other.code && subject == other.subject && name == other.name;
  }
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << "code " << static_cast<int>(seen.code) << " subject "
             << static_cast<int>(seen.subject) << " name '" << seen.name << "'";
}

Seen SeenOf(const Error& error) { return {error.code, error.subject, error.name}; }

// Options that collect every warning.
template <typename Options>
Options Collecting(std::vector<Seen>* warnings) {
  Options options;
  options.warning = [warnings](const Error& warning) { warnings->push_back(SeenOf(warning)); };
  return options;
}

const std::string kLip =
    "PLAINTEXT\r\n{\r\nold  \r\n}\r\nspeaker_name Bob \r\nPHRASE unicode 2 o\0\r\n"s;

TEST(CoreLipTest, ValuesAreReadAndWrittenWithoutAWord) {
  ScratchDir scratch;
  CapturedOutput out;
  WriteFile("a.lip", kLip);
  EXPECT_EQ(lip::ReadPlainText("a.lip").value(), "old");
  EXPECT_EQ(lip::ReadSpeakerName("a.lip").value(), "Bob ");

  std::vector<Seen> warnings;
  const auto options = Collecting<lip::WriteOptions>(&warnings);
  ASSERT_TRUE(lip::SetText("a.lip", "new", options));
  const Result<bool> named = lip::SetSpeakerName("a.lip", "Al", options);
  ASSERT_TRUE(named);
  EXPECT_TRUE(named.value());
  EXPECT_EQ(
      ReadFile("a.lip"),
      "PLAINTEXT\r\n{\r\nnew\r\n}\r\nspeaker_name Al\r\nPHRASE unicode 6 " + Wide("new") + "\r\n");
  // A file without a speaker line stays as it was, and says so by its value.
  WriteFile("b.lip", "PLAINTEXT\r\n");
  const Result<bool> unnamed = lip::SetSpeakerName("b.lip", "Al", options);
  ASSERT_TRUE(unnamed);
  EXPECT_FALSE(unnamed.value());
  EXPECT_EQ(ReadFile("b.lip"), "PLAINTEXT\r\n");

  EXPECT_EQ(warnings, std::vector<Seen>{});
  EXPECT_FALSE(fs::exists("liptmp.lip"));
  EXPECT_EQ(out.text(), "");
}

// A field the file does not have is no Error: the readers give no value, the rewrites false, and
// the file stays as it was. An empty field is there.
TEST(CoreLipTest, AFieldTheFileDoesNotHaveIsAnAnswerNotAnError) {
  struct Case {
    const char* name;
    std::string file;
    std::optional<std::string> text, speaker;
    bool textSet, speakerSet;
  };
  const std::vector<Case> cases = {
      {"an empty file", "", std::nullopt, std::nullopt, false, false},
      {"not a lip file", "root:x:0:0:root:/root:/bin/sh\n", std::nullopt, std::nullopt, false,
       false},
      {"a block cut short before its text line", "PLAINTEXT\r\n{\r\n", std::nullopt, std::nullopt,
       false, false},
      {"the key of a speaker line without its space", "speaker_name\r\n", std::nullopt,
       std::nullopt, false, false},
      {"a phrase alone", "PHRASE unicode 0 \r\n", std::nullopt, std::nullopt, true, false},
      {"empty fields", "PLAINTEXT\r\n{\r\n\r\nspeaker_name \r\n", "", "", true, true},
  };
  ScratchDir scratch;
  CapturedOutput out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("a.lip", c.file);
    const Result<std::optional<std::string>> text = lip::ReadPlainText("a.lip");
    const Result<std::optional<std::string>> speaker = lip::ReadSpeakerName("a.lip");
    ASSERT_TRUE(text);
    ASSERT_TRUE(speaker);
    EXPECT_EQ(text.value(), c.text);
    EXPECT_EQ(speaker.value(), c.speaker);
    const Result<bool> textSet = lip::SetText("a.lip", "new");
    ASSERT_TRUE(textSet);
    EXPECT_EQ(textSet.value(), c.textSet);
    if (!c.textSet) {
      EXPECT_EQ(ReadFile("a.lip"), c.file);
    }
    WriteFile("a.lip", c.file);
    const Result<bool> speakerSet = lip::SetSpeakerName("a.lip", "Al");
    ASSERT_TRUE(speakerSet);
    EXPECT_EQ(speakerSet.value(), c.speakerSet);
    if (!c.speakerSet) {
      EXPECT_EQ(ReadFile("a.lip"), c.file);
    }
    EXPECT_FALSE(fs::exists("liptmp.lip"));
  }
  EXPECT_EQ(out.text(), "");
}

TEST(CoreLipTest, EachMainFailureIsItsOwnErrorAndChangesNothing) {
  ScratchDir scratch;
  CapturedOutput out;
  WriteFile("a.lip", kLip);
  WriteFile("bad.lip", "PLAINTEXT\r\nno brace\r\n");
  lip::ReadOptions shortValues;
  shortValues.maxLength = 2;
  struct Case {
    const char* name;
    Error error;
    ErrorCode code;
    Subject subject;
    const char* path;  // of the Error
  };
  const Case cases[] = {
      {"reading a missing file", lip::ReadPlainText("missing.lip").error(), ErrorCode::kNotFound,
       Subject::kLipFile, "missing.lip"},
      {"no { line", lip::ReadPlainText("bad.lip").error(), ErrorCode::kMalformed, Subject::kLipFile,
       "bad.lip"},
      {"a value too long", lip::ReadSpeakerName("a.lip", shortValues).error(), ErrorCode::kTooLong,
       Subject::kLipFile, "a.lip"},
      {"a line break", lip::SetText("a.lip", "two\nlines").error(), ErrorCode::kLineBreak,
       Subject::kLipFile, "a.lip"},
      {"rewriting a missing file", lip::SetSpeakerName("missing.lip", "Al").error(),
       ErrorCode::kNotFound, Subject::kLipFile, "missing.lip"},
      {"nothing to recover", lip::Recover("a.lip").error(), ErrorCode::kNothingToDo,
       Subject::kTemporary, "liptmp.lip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SeenOf(c.error), (Seen{c.code, c.subject, ""}));
    EXPECT_EQ(c.error.path, c.path);
  }

  // A copy in the working directory is no concern of a rewrite, which writes beside the file;
  // a recover with both files whole changes nothing.
  WriteFile("liptmp.lip", "another file's only copy");
  ASSERT_TRUE(lip::SetSpeakerName("a.lip", "Bob "));
  EXPECT_EQ(SeenOf(lip::Recover("a.lip").error()),
            (Seen{ErrorCode::kBothWhole, Subject::kLipFile, ""}));
  EXPECT_EQ(ReadFile("a.lip"), kLip);
  EXPECT_EQ(ReadFile("liptmp.lip"), "another file's only copy");
  EXPECT_EQ(out.text(), "");
}

TEST(CoreLipTest, AReaderThatFailsGivesWhatItFoundBefore) {
  ScratchDir scratch;
  const std::string block = "PLAINTEXT\r\n{\r\n";
  WriteFile("a.lip", block + "one\r\n" + block + std::string(20, 'x') + "\r\nspeaker_name " +
                         std::string(20, 'y') + "\r\n");
  lip::ReadOptions options;
  options.maxLength = 10;
  std::optional<std::string> partial;
  EXPECT_EQ(lip::ReadPlainText("a.lip", options, &partial).error().code, ErrorCode::kTooLong);
  EXPECT_EQ(partial, "one");
  EXPECT_EQ(lip::ReadSpeakerName("a.lip", options, &partial).error().code, ErrorCode::kTooLong);
  EXPECT_EQ(partial, "");
  // A file that cannot be opened gives nothing at all.
  partial.reset();
  EXPECT_FALSE(lip::ReadPlainText("missing.lip", options, &partial));
  EXPECT_EQ(partial, std::nullopt);
}

TEST(CoreLipTest, WarningsComeInTheOrderTheyHappen) {
  ScratchDir scratch;
  CapturedOutput out;
  std::vector<Seen> warnings;

  // A reader warns of a copy in the working directory, then reads on.
  WriteFile("a.lip", kLip);
  WriteFile("liptmp.lip", "left by a rewrite cut short");
  EXPECT_EQ(lip::ReadPlainText("a.lip", Collecting<lip::ReadOptions>(&warnings)).value(), "old");
  EXPECT_EQ(warnings, (std::vector<Seen>{{ErrorCode::kInTheWay, Subject::kTemporary, ""}}));
  fs::remove("liptmp.lip");

  // SetText: each unreadable phrase in file order, then the missing phrase of a file that has a
  // block; a file that has neither is left as it was, and only its unreadable phrases are told.
  const std::string phrases = "PHRASE unicode x\r\nPHRASE unicode 99 ab\r\n";
  const Seen unreadable = {ErrorCode::kMalformed, Subject::kLipFile, lip::kPhraseKey};
  warnings.clear();
  WriteFile("b.lip", phrases + "PLAINTEXT\r\n{\r\nold\r\n");
  const Result<bool> set = lip::SetText("b.lip", "new", Collecting<lip::WriteOptions>(&warnings));
  ASSERT_TRUE(set);
  EXPECT_TRUE(set.value());
  EXPECT_EQ(
      warnings,
      (std::vector<Seen>{
          unreadable, unreadable, {ErrorCode::kNotFound, Subject::kLipFile, lip::kPhraseKey}}));
  warnings.clear();
  WriteFile("c.lip", phrases);
  const Result<bool> unset = lip::SetText("c.lip", "new", Collecting<lip::WriteOptions>(&warnings));
  ASSERT_TRUE(unset);
  EXPECT_FALSE(unset.value());
  EXPECT_EQ(warnings, (std::vector<Seen>{unreadable, unreadable}));
  EXPECT_EQ(ReadFile("c.lip"), phrases);
  EXPECT_EQ(out.text(), "");
}

// A rewrite through "liptmp.lip" (OstraneLip's), whose delete of the copy, then of the note,
// fails: the new file is durable at its path either way, so the rewrite stands with a warning
// first, before SetText's own, and a recover keeps the new file over the old one left in the
// copy.
TEST(CoreLipTest, ARewriteThatLeavesItsCopyOrNoteStandsAndRecoverKeepsIt) {
  ScratchDir scratch;
  CapturedOutput out;
  for (const Subject left : {Subject::kTemporary, Subject::kNote}) {
    SCOPED_TRACE(static_cast<int>(left));
    const std::string before = "PHRASE unicode 2 o\0\r\n"s;  // and no plain-text block
    WriteFile("a.lip", before);
    std::vector<Seen> warnings;
    {
      platform::fault::ScopedFault fault(left == Subject::kTemporary ? 1 : 2,
                                         platform::fault::Op::kRemove);
      ASSERT_TRUE(lip::detail::SetText("a.lip", "new", Collecting<lip::WriteOptions>(&warnings),
                                       lip::Staging::kAside));
    }
    const std::string rewritten = ReadFile("a.lip");
    EXPECT_EQ(rewritten, "PHRASE unicode 6 " + Wide("new") + "\r\n");
    EXPECT_EQ(warnings,
              (std::vector<Seen>{{ErrorCode::kNotRemoved, left, ""},
                                 {ErrorCode::kNotFound, Subject::kLipFile, lip::kPlainTextKey}}));
    if (left == Subject::kTemporary) {
      EXPECT_EQ(ReadFile("liptmp.lip"), before);
    }

    const Result<Recovered> recovered = lip::Recover("a.lip");
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered.value(),
              left == Subject::kTemporary ? Recovered::kKeptNew : Recovered::kNoteCleared);
    EXPECT_EQ(ReadFile("a.lip"), rewritten);
    EXPECT_FALSE(fs::exists("liptmp.lip"));
    EXPECT_FALSE(fs::exists("liptmp.lip.note"));
  }
  EXPECT_EQ(out.text(), "");
}

// A lip file that cannot be replaced while open (Windows without renames of POSIX semantics, the
// file held by another program) moves aside for the new one, and is deleted after. One that
// cannot be deleted is a warning, and one that cannot go back fails the rewrite: both name the
// old file, whole where they say, and so do their lines.
TEST(CoreLipTest, AFileThatCannotBeReplacedOpenMovesAsideForTheNewOne) {
  ScratchDir scratch;
  CapturedOutput out;
  const platform::fault::ScopedMovesOverFilesRefused refused;
  const auto others = [] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(".")) {
      if (e.path().filename() != "a.lip") names.push_back(e.path().filename().string());
    }
    return names;
  };
  std::vector<Error> warnings;
  lip::WriteOptions options;
  options.warning = [&warnings](const Error& warning) { warnings.push_back(warning); };
  WriteFile("a.lip", kLip);
  ASSERT_TRUE(lip::SetText("a.lip", "new", options));
  const std::string rewritten = ReadFile("a.lip");
  EXPECT_EQ(rewritten.rfind("PLAINTEXT\r\n{\r\nnew\r\n", 0), 0u);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(others(), std::vector<std::string>{});

  platform::fault::FailAlways(platform::fault::Op::kRemove);
  const Result<bool> left = lip::SetText("a.lip", "newer", options);
  platform::fault::Reset();
  ASSERT_TRUE(left);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(SeenOf(warnings[0]), (Seen{ErrorCode::kNotRemoved, Subject::kLipFile, ""}));
  EXPECT_EQ(others(), std::vector<std::string>{warnings[0].path});
  EXPECT_EQ(ReadFile(warnings[0].path), rewritten);
  lines::SayLipWarning(lines::LipOperation::kSetText, warnings[0], "a.lip");
  EXPECT_EQ(out.Lines(), std::vector<std::string>{
                             "Lip warning: The lip file was written, but its old copy could not "
                             "be deleted: " +
                             warnings[0].path});
  out.Clear();

  // Every call failing from some point on: from the move of the new file in, the old one cannot
  // go back either.
  Error kept;
  for (std::uint64_t n = 1; kept.code != ErrorCode::kMoveBackFailed; ++n) {
    ASSERT_LT(n, 200u);
    for (const std::string& name : others()) fs::remove(name);
    WriteFile("a.lip", kLip);
    platform::fault::FailAt(n, platform::fault::Op::kAny, /*sticky=*/true);
    const Result<bool> set = lip::SetText("a.lip", "new", options);
    platform::fault::Reset();
    if (!set) kept = set.error();
  }
  EXPECT_EQ(kept.subject, Subject::kLipFile);
  EXPECT_FALSE(fs::exists("a.lip"));
  EXPECT_EQ(ReadFile(kept.path), kLip);
  lines::SayLipFailure(lines::LipOperation::kSetText, kept, "a.lip");
  EXPECT_EQ(out.Lines(),
            std::vector<std::string>{
                "LIP: Could not move the lip file back, it is kept whole as: " + kept.path});
}

}  // namespace
}  // namespace tzk::test
