// tzk add, remove and rename as a user runs them, and what restore says of a backup's names the
// package no longer has: exit status, messages, and every file afterwards.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tzk::test {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// a (5 bytes), b (7 bytes), c (2 bytes).
const std::string kAbc = RawPackage("aaaaabbbbbbbcc", {{"a", 0, 5}, {"b", 5, 7}, {"c", 12, 2}});

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

struct Case {
  std::vector<std::string> args;
  int exitCode;
  std::string error;  // standard error, whole; or what its first line is, with `firstLine`
  Files files;        // what stands afterwards beside the files given; p.tzk is kAbc unless named
  bool firstLine = false;
};

void Check(const Case& c) {
  SCOPED_TRACE(testing::PrintToString(c.args));
  WriteFile("p.tzk", kAbc);
  const RunResult run = Tzk(c.args);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.error;
  EXPECT_EQ(run.output, "");
  if (c.firstLine) {
    EXPECT_EQ(Lines(run.error).at(0), c.error) << run.error;
  } else if (c.exitCode != 2) {
    EXPECT_EQ(run.error, c.error);
  } else {
    EXPECT_NE(run.error, "");
  }
  Files expected = {{"new-b", "BBB"},
                    {"new-d", "DDDD"},
                    {"p.tzk", kAbc},
                    {"tree/sub/y.txt", "y"},
                    {"tree/x.txt", "xx"}};
  for (const auto& [path, bytes] : c.files) {
    const auto there = std::find_if(expected.begin(), expected.end(),
                                    [&](const auto& file) { return file.first == path; });
    if (there != expected.end()) {
      there->second = bytes;
    } else {
      expected.emplace_back(path, bytes);
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(TreeContents("."), expected);
  for (const auto& file : c.files) {
    if (file.first != "p.tzk") fs::remove(file.first);
  }
}

class EditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("new-b", "BBB");
    WriteFile("new-d", "DDDD");
    WriteFile("tree/x.txt", "xx");
    WriteFile("tree/sub/y.txt", "y");
  }
  ScratchDir scratch_;
};

TEST_F(EditTest, Add) {
  const Case cases[] = {
      {{"add", "p.tzk", "d", "new-d", "e/f", "new-b"},
       0,
       "",
       {{"p.tzk",
         RawPackage("aaaaabbbbbbbccDDDDBBB",
                    {{"a", 0, 5}, {"b", 5, 7}, {"c", 12, 2}, {"d", 14, 4}, {"e/f", 18, 3}})}}},
      // All or nothing: each name the package has is told of.
      {{"add", "p.tzk", "b", "new-b", "d", "new-d", "c", "new-b"},
       1,
       "tzk: already in p.tzk: b (use --replace to replace it)\n"
       "tzk: already in p.tzk: c (use --replace to replace it)\n",
       {}},
      {{"add", "p.tzk", "b", "new-b", "d", "new-d", "--replace", "--backup", "r.bak"},
       0,
       "",
       {{"p.tzk",
         RawPackage("aaaaaBBBccDDDD", {{"a", 0, 5}, {"b", 5, 3}, {"c", 8, 2}, {"d", 10, 4}})},
        {"r.bak", RawPackage("bbbbbbb", {{"b", 0, 7}})}}},
      // A directory's files, named as a build names them, below the prefix.
      {{"add", "p.tzk", "--dir", "tree", "--prefix", "more/", "--output", "t.tzk"},
       0,
       "",
       {{"t.tzk", RawPackage("aaaaabbbbbbbccyxx", {{"a", 0, 5},
                                                   {"b", 5, 7},
                                                   {"c", 12, 2},
                                                   {"more/sub/y.txt", 14, 1},
                                                   {"more/x.txt", 15, 2}})}}},
      {{"add", "p.tzk", "--dir", "tree/sub"},
       0,
       "",
       {{"p.tzk", RawPackage("aaaaabbbbbbbccy",
                             {{"a", 0, 5}, {"b", 5, 7}, {"c", 12, 2}, {"y.txt", 14, 1}})}}},
      {{"add", "p.tzk", "../d", "new-d"},
       1,
       "tzk: not a name a package may hold (extraction would refuse it): ../d\n",
       {}},
      {{"add", "p.tzk", "d", "new-d", "d", "new-b"}, 1, "tzk: name given twice: d\n", {}},
      {{"add", "p.tzk", "d", "gone"},
       1,
       "TZK: Warning: Could not find resource file: gone",
       {},
       true},
      {{"add", "p.tzk", "--dir", "none"},
       1,
       "tzk: directory cannot be read, nothing was added: none",
       {},
       true},
      {{"add", "p.tzk", "d", "new-d", "--output", "p.tzk"},
       1,
       "TZK: Error: file would be both read and written: p.tzk\n",
       {}},
      {{"add", "p.tzk"}, 2, "", {}},
      {{"add", "p.tzk", "d"}, 2, "", {}},
      {{"add", "p.tzk", "d", "new-d", "--dir", "tree"}, 2, "", {}},
      {{"add", "p.tzk", "d", "new-d", "--backup", "r.bak"}, 2, "", {}},
      {{"add", "p.tzk", "d", "new-d", "--prefix", "x"}, 2, "", {}},
  };
  for (const Case& c : cases) Check(c);
}

// As a build leaves its package out, so does an add of the directory the package is in, and
// each file left out is told of.
TEST_F(EditTest, AddFromTheDirectoryThePackageIsInLeavesThePackageOut) {
  WriteFile("tree/in.tzk", kAbc);
  WriteFile("tree/old.bak", "an earlier backup");
  const RunResult run =
      Tzk({"add", "tree/in.tzk", "--dir", "tree", "--replace", "--backup", "tree/old.bak"});
  EXPECT_EQ(run.exitCode, 0) << run.error;
  EXPECT_EQ(run.error,
            "tzk: the package itself, so left out: tree/in.tzk\n"
            "tzk: the backup itself, so left out: tree/old.bak\n");
  EXPECT_EQ(Tzk({"list", "tree/in.tzk"}).output, "a\nb\nc\nsub/y.txt\nx.txt\n");
}

// A backup or target at a link, or a hard link, to a file of the directory takes the place of
// the link and leaves the file as it is: the file is not left out, and the edit, which will not
// read a file it also names as written, refuses it touching nothing.
TEST_F(EditTest, AFileALinkedBackupOrTargetLeadsToIsNotLeftOut) {
  struct LinkCase {
    const char* name;
    const char* option;
    bool symbolic;
  };
  const LinkCase cases[] = {
      {"backup, symbolic link", "--backup", true},
      {"backup, hard link", "--backup", false},
      {"target, symbolic link", "--output", true},
      {"target, hard link", "--output", false},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("p.tzk", kAbc);
    std::error_code error;
    fs::remove("out", error);
    if (c.symbolic) {
      fs::create_symlink("tree/x.txt", "out", error);
      if (error) continue;  // Windows without the privilege
    } else {
      fs::create_hard_link("tree/x.txt", "out");
    }
    const RunResult run = Tzk({"add", "p.tzk", "--dir", "tree", "--replace", c.option, "out"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Lines(run.error).at(0), "TZK: Error: file would be both read and written: tree/x.txt")
        << run.error;
    EXPECT_TRUE(ReadFile("p.tzk") == kAbc);
    EXPECT_EQ(ReadFile("tree/x.txt"), "xx");
    EXPECT_EQ(fs::is_symlink("out"), c.symbolic);
  }
}

TEST_F(EditTest, Remove) {
  const Case cases[] = {
      {{"remove", "p.tzk", "b"},
       0,
       "",
       {{"p.tzk", RawPackage("aaaaacc", {{"a", 0, 5}, {"c", 5, 2}})}}},
      {{"remove", "p.tzk", "c", "a", "--backup", "r.bak", "--output", "t.tzk"},
       0,
       "",
       {{"t.tzk", RawPackage("bbbbbbb", {{"b", 0, 7}})},
        {"r.bak", RawPackage("aaaaacc", {{"a", 0, 5}, {"c", 5, 2}})}}},
      {{"remove", "p.tzk", "a", "b", "c"}, 0, "", {{"p.tzk", RawPackage("", {})}}},
      {{"remove", "p.tzk", "zz", "b", std::string("y\ny")},
       1,
       "tzk: not in p.tzk: zz\ntzk: not in p.tzk: y\\x0Ay\n",
       {}},
      {{"remove", "p.tzk"}, 2, "", {}},
  };
  for (const Case& c : cases) Check(c);
}

TEST_F(EditTest, Rename) {
  const Case cases[] = {
      {{"rename", "p.tzk", "b", "sub/b"},
       0,
       "",
       {{"p.tzk", RawPackage("aaaaabbbbbbbcc", {{"a", 0, 5}, {"sub/b", 5, 7}, {"c", 12, 2}})}}},
      {{"rename", "p.tzk", "a", "z", "--output", "t.tzk"},
       0,
       "",
       {{"t.tzk", RawPackage("aaaaabbbbbbbcc", {{"z", 0, 5}, {"b", 5, 7}, {"c", 12, 2}})}}},
      {{"rename", "p.tzk", "b", "c"}, 1, "tzk: already in p.tzk: c\n", {}},
      {{"rename", "p.tzk", "b", "b"}, 1, "tzk: already in p.tzk: b\n", {}},
      {{"rename", "p.tzk", "zz", "d"}, 1, "tzk: not in p.tzk: zz\n", {}},
      {{"rename", "p.tzk", "b", "con"},
       1,
       "tzk: not a name a package may hold (extraction would refuse it): con\n",
       {}},
      {{"rename", "p.tzk", "b"}, 2, "", {}},
  };
  for (const Case& c : cases) Check(c);
}

// In place, a rewrite that finds "tmp.tzk" in the way says so, with the hint at recover.
// The tools rewrite beside the package: a "tmp.tzk" of another run's in the working directory
// neither stops an edit nor is touched by it.
TEST_F(EditTest, InPlaceEditsLeaveATmpTzkInTheWorkingDirectoryAlone) {
  WriteFile("tmp.tzk", "another run's");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"add", "p.tzk", "d", "new-d"},
                                             {"remove", "p.tzk", "a"},
                                             {"rename", "p.tzk", "a", "z"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    WriteFile("p.tzk", kAbc);
    const RunResult run = Tzk(args);
    EXPECT_EQ(run.exitCode, 0) << run.error;
    EXPECT_EQ(run.error, "");
    EXPECT_NE(ReadFile("p.tzk"), kAbc);
    EXPECT_EQ(ReadFile("tmp.tzk"), "another run's");
    EXPECT_EQ(StagedBeside("p.tzk"), 0u);
  }
}

#ifndef _WIN32
// Anything below --dir that a build would leave out fails the whole: nothing is added.
TEST_F(EditTest, AddFromADirectoryTakesEveryFileOrNone) {
  WriteFile("p.tzk", kAbc);
  ASSERT_EQ(mkfifo("tree/sub/pipe", 0600), 0);
  const RunResult run = Tzk({"add", "p.tzk", "--dir", "tree"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.error, "tzk: not a regular file, nothing was added: tree/sub/pipe\n");
  EXPECT_EQ(ReadFile("p.tzk"), kAbc);
}
#endif

// Restore refills the names the package has and tells of each one it no longer has.
TEST_F(EditTest, RestoreTellsOfNamesNotInThePackage) {
  WriteFile("p.tzk", kAbc);
  ASSERT_EQ(Tzk({"remove", "p.tzk", "b", "c", "--backup", "r.bak"}).exitCode, 0);
  ASSERT_EQ(Tzk({"add", "p.tzk", "c", "new-d"}).exitCode, 0);
  const RunResult run = Tzk({"restore", "p.tzk", "r.bak"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.error, "tzk: not in p.tzk, so not restored: b\n");
  EXPECT_EQ(ReadFile("p.tzk"), RawPackage("aaaaacc", {{"a", 0, 5}, {"c", 5, 2}}));
  // Added back, it is restored too.
  ASSERT_EQ(Tzk({"add", "p.tzk", "b", "new-b"}).exitCode, 0);
  const RunResult again = Tzk({"restore", "p.tzk", "r.bak"});
  EXPECT_EQ(again.exitCode, 0) << again.error;
  EXPECT_EQ(again.error, "");
  EXPECT_EQ(ReadFile("p.tzk"),
            RawPackage("aaaaaccbbbbbbb", {{"a", 0, 5}, {"c", 5, 2}, {"b", 7, 7}}));
}

}  // namespace
}  // namespace tzk::test
