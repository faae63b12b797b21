// verify::VerifyPackage and recover::RecoverPackage, with the lines the package object's library
// says, over the core's Verify and Recover.
#include <gtest/gtest.h>
#include <tzk/package/ostrane_tzk.h>
#include <tzk/package/recover.h>
#include <tzk/package/verify.h>

#include <algorithm>

#include "check/verify.h"
#include "faces/lines.h"
#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

// a (5 bytes) and b (3 bytes), as the builder writes them.
std::string SoundPackage() { return RawPackage("aaaaabbb", {{"a", 0, 5}, {"b", 5, 3}}); }

std::vector<std::string> VerifyLines(const std::string& path) {
  CapturedOutput out;
  const std::size_t count = verify::VerifyPackage(path.c_str());
  EXPECT_EQ(count, out.Lines().size());
  return out.Lines();
}

TEST(VerifyTest, FindsEachProblemOnceAndNamesIt) {
  const std::string sound = SoundPackage();
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
    bool whole;
  };
  const std::vector<Case> cases = {
      {"sound", sound, {}, true},
      {"empty file", "", {}, true},
      {"cut short",
       sound.substr(0, sound.size() - 4),
       {"TZK: Warning: Not a valid or usable tzk file: p.tzk"},
       false},
      {"a byte between directory and trailer",
       "aaaaabbb" + RawRecord({"a", 0, 5}) + RawRecord({"b", 5, 3}) + "x" + RawTrailer(2, 8),
       {"TZK: Directory does not end where the trailer begins: p.tzk"},
       false},
      {"data running into the directory",
       RawPackage("aaaaabbb", {{"a", 0, 5}, {"b", 5, 4}}),
       {"TZK: Resource data lies outside the data area: b"},
       false},
      {"negative offset",
       RawPackage("aaaaabbb", {{"a", -1, 5}}),
       {"TZK: Resource data lies outside the data area: a"},
       false},
      {"two entries sharing bytes",
       RawPackage("aaaaabbb", {{"a", 0, 5}, {"b", 4, 4}, {"c", 0, 0}, {"d", 7, 1}}),
       {"TZK: Resource data overlaps another resource's: b",
        "TZK: Resource data overlaps another resource's: d"},
       true},
      {"one entry inside another",
       RawPackage("aaaaabbb", {{"outer", 0, 8}, {"inner", 2, 2}}),
       {"TZK: Resource data overlaps another resource's: inner"},
       true},
      {"names that leave the destination",
       RawPackage("aaaaabbb", {{"../up", 0, 5}, {"/abs", 5, 3}, {"ok/name", 8, 0}}),
       {"TZK: Unsafe resource name: ../up", "TZK: Unsafe resource name: /abs"},
       true},
      {"marked unusable",
       RawPackage("aaaaabbb", {{"a", 0, 5}, {"b", 5, 3}}, 1),
       {"TZK: Warning: Not a valid or usable tzk file: p.tzk"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    WriteFile("p.tzk", c.bytes);
    EXPECT_EQ(VerifyLines("p.tzk"), c.lines);
    EXPECT_EQ(verify::IsWhole(verify::Check("p.tzk")), c.whole);
  }
}

TEST(VerifyTest, MissingFileIsOneProblem) {
  ScratchDir scratch;
  EXPECT_EQ(VerifyLines("none.tzk"), std::vector<std::string>{"TZK: Error opening file: none.tzk"});
}

TEST(VerifyTest, WhatTheBuilderWritesIsSound) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "hello");
  WriteFile("data/sub/b.txt", "");
  WriteFile("data/sub/deeper/c.dat", "bravo!!");
  OstraneTzk package;
  ASSERT_TRUE(package.BuildTzk("p.tzk", "data"));
  EXPECT_TRUE(verify::Check("p.tzk").empty());
}

// Names that differ only in case would land on one file on Windows: a note for the later one,
// which verify does not count as a problem. A second copy of one name is no such case: it has a
// note of its own, not counted either.
TEST(VerifyTest, NamesDifferingOnlyInCaseAndRepeatedNamesAreNotedNotCounted) {
  ScratchDir scratch;
  WriteFile("p.tzk", RawPackage("abcdefgh", {{"a.txt", 0, 1},
                                             {"A.TXT", 1, 1},
                                             {"Sub/same", 2, 1},
                                             {"sub\\same", 3, 1},
                                             {"a.txt", 4, 1},
                                             {"b.txt", 5, 1},
                                             {"A.TXT", 6, 1},
                                             {"a.txt", 7, 1}}));
  CapturedOutput out;
  EXPECT_EQ(verify::VerifyPackage("p.tzk"), 0u);
  const std::string caseOnly =
      "TZK: Note: Name differs from another only in case, one file on Windows: ";
  const std::string twice =
      "TZK: Note: Name held by an earlier resource too, one file when "
      "extracted: ";
  EXPECT_EQ(out.Lines(),
            (std::vector<std::string>{caseOnly + "A.TXT", caseOnly + "sub\\same", twice + "a.txt",
                                      caseOnly + "A.TXT", twice + "A.TXT", twice + "a.txt"}));
  EXPECT_TRUE(verify::IsWhole(verify::Check("p.tzk")));
  const std::vector<Problem> problems = Verify("p.tzk");
  EXPECT_TRUE(std::all_of(problems.begin(), problems.end(), IsNote));
}

// A name that extraction here takes but the other family of systems refuses is a problem only
// when asked for; a name refused here is unsafe, and said so once.
TEST(VerifyTest, PortableFindsNamesTheOtherSystemsRefuse) {
  ScratchDir scratch;
  WriteFile("p.tzk", RawPackage("abcde", {{"ok/name.txt", 0, 1},
                                          {"Locale::gettext.3pm", 1, 1},
                                          {"dir/con.txt", 2, 1},
                                          {"../up:x", 3, 1},
                                          {"trailing.", 4, 1}}));
  const std::vector<Problem> plain = Verify("p.tzk");
  const std::vector<Problem> portable = Verify("p.tzk", VerifyOptions{true});
  std::vector<std::pair<ErrorCode, std::string>> found;
  for (const Problem& problem : portable) found.emplace_back(problem.code, problem.name);
#ifdef _WIN32
  // What POSIX systems refuse, Windows refuses too.
  EXPECT_EQ(portable.size(), plain.size());
#else
  using Found = std::vector<std::pair<ErrorCode, std::string>>;
  EXPECT_EQ(found, (Found{{ErrorCode::kNotPortable, "Locale::gettext.3pm"},
                          {ErrorCode::kNotPortable, "dir/con.txt"},
                          {ErrorCode::kUnsafeName, "../up:x"},
                          {ErrorCode::kNotPortable, "trailing."}}));
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].code, ErrorCode::kUnsafeName);
  CapturedOutput out;
  for (const Problem& problem : portable) lines::SayProblem(problem);
  EXPECT_EQ(out.Lines()[0], "TZK: Name would not be extracted on Windows: Locale::gettext.3pm");
#endif
  EXPECT_TRUE(verify::IsWhole(portable));
}

// What an interrupted rewrite in place leaves, and what recovering does with it. "tmp.tzk" holds
// the old package; the package's path holds whatever the rewrite had written.
TEST(RecoverTest, MovesTheWholeCopyBackOnlyOverNothingWhole) {
  const std::string old = SoundPackage();
  const std::string rewritten = RawPackage("aaaaaXY", {{"a", 0, 5}, {"b", 5, 2}});
  struct Case {
    const char* what;
    std::optional<std::string> temp;     // nullopt: no "tmp.tzk"
    std::optional<std::string> package;  // nullopt: no file at the path
    bool recovered;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"package gone", old, std::nullopt, true, ""},
      {"package empty", old, "", true, ""},
      {"package partial", old, rewritten.substr(0, 9), true, ""},
      {"no temporary file", std::nullopt, rewritten.substr(0, 9), false,
       "TZK: Nothing to recover, there is no temporary file: tmp.tzk\n"},
      {"temporary file cut short", old.substr(0, old.size() - 1), std::nullopt, false,
       "TZK: The temporary file is not a whole package, nothing was changed: tmp.tzk\n"},
      {"temporary file marked unusable", RawPackage("aaaaabbb", {{"a", 0, 5}}, 1), "", false,
       "TZK: The temporary file is not a whole package, nothing was changed: tmp.tzk\n"},
      // The rewrite got as far as writing the new package but not deleting the old one, or
      // "tmp.tzk" is another package's: either way one of the two would be lost.
      {"both whole", old, rewritten, false,
       "TZK: The package and tmp.tzk are both whole, nothing was changed: p.tzk\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    if (c.temp) WriteFile("tmp.tzk", *c.temp);
    if (c.package) WriteFile("p.tzk", *c.package);
    EXPECT_EQ(recover::TempFileExists(), c.temp.has_value());
    CapturedOutput out;
    EXPECT_EQ(recover::RecoverPackage("p.tzk"), c.recovered);
    EXPECT_EQ(out.text(), c.message);
    if (c.recovered) {
      EXPECT_EQ(ReadFile("p.tzk"), *c.temp);
      EXPECT_FALSE(fs::exists("tmp.tzk"));
    } else {
      if (c.temp) {
        EXPECT_EQ(ReadFile("tmp.tzk"), *c.temp);
      }
      if (c.package) {
        EXPECT_EQ(ReadFile("p.tzk"), *c.package);
      }
      EXPECT_EQ(fs::exists("p.tzk"), c.package.has_value());
    }
  }
}

TEST(RecoverTest, RefusesThePackageNamedAsTheTemporaryFile) {
  ScratchDir scratch;
  WriteFile("tmp.tzk", SoundPackage());
  CapturedOutput out;
  EXPECT_FALSE(recover::RecoverPackage("tmp.tzk"));
  EXPECT_EQ(out.text(), "TZK: Error: file would be both read and written: tmp.tzk\n");
  EXPECT_EQ(ReadFile("tmp.tzk"), SoundPackage());
}

}  // namespace
}  // namespace tzk::test
