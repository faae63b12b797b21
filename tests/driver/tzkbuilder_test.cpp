// tzkbuilder as a user runs it: messages on standard output and the exit status.
#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace tzk::test {
namespace {

// Tests compare whole output with EXPECT_EQ, so the banner must match to the last character. The
// version comes from the build's own macro, so a version bump needs no edit here.
const std::string kBanner = "tzkbuilder " + std::string(TZK_VERSION_TEXT) +
                            " - packs a directory tree into a tzk package\n";
// One text serves every platform, so the ".exe" is expected on systems other than Windows too.
const std::string kUsage = "Usage: tzkbuilder.exe <tzk file> <dir>\n";
const std::string kStarting = "Starting package build...\n";

// The wording does not change with the number: a package of one file is reported as "1 resources".
std::string Completed(int count) {
  return "Package building completed! The package has a total number of " + std::to_string(count) +
         " resources.\n";
}

// The data folder exists so that the number of arguments is the one thing wrong. In the last case
// the first two arguments would make a valid build, so ignoring "extra" would create out.tzk and
// fail the check on it.
TEST(TzkbuilderTest, WrongArgumentCountPrintsUsageAndExitsTwo) {
  ScratchDir scratch;
  fs::create_directory("data");
  const std::vector<std::vector<std::string>> cases = {
      {}, {"out.tzk"}, {"out.tzk", "data", "extra"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(args.size());
    const RunResult run = RunProgram(TZKBUILDER_PATH, args);
    EXPECT_EQ(run.output, kBanner + kUsage);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_FALSE(fs::exists("out.tzk"));
  }
}

// --help and --version answer only when alone; "--" lets a package path start with "-", and
// every other argument, an option's look-alike included, is a path as it always was.
TEST(TzkbuilderTest, HelpVersionAndDoubleDash) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "hello");
  struct Case {
    std::vector<std::string> args;
    std::string output;
    int exitCode;
    const char* packageMade;
  };
  const Case cases[] = {
      {{"--help"}, kBanner + kUsage, 0, nullptr},
      {{"-h"}, kBanner + kUsage, 0, nullptr},
      {{"--version"}, "tzkbuilder " + std::string(TZK_VERSION_TEXT) + "\n", 0, nullptr},
      {{"--"}, kBanner + kUsage, 2, nullptr},
      {{"--", "-odd.tzk"}, kBanner + kUsage, 2, nullptr},
      {{"--", "-odd.tzk", "data"}, kBanner + kStarting + Completed(1), 0, "-odd.tzk"},
      {{"-x.tzk", "data"}, kBanner + kStarting + Completed(1), 0, "-x.tzk"},
      {{"--help", "data"}, kBanner + kStarting + Completed(1), 0, "--help"},
  };
  // Each package is removed as soon as its size is checked, because the listing after the loop
  // accepts nothing but data. That listing also shows that the cases ending in usage text created
  // no file.
  for (const Case& c : cases) {
    // Naming a case by its first argument and the number after it tells apart the three that start
    // with "--": "-- +0", "-- +1" and "-- +2". Calling front() requires every case to have at
    // least one argument.
    SCOPED_TRACE(c.args.front() + " +" + std::to_string(c.args.size() - 1));
    const RunResult run = RunProgram(TZKBUILDER_PATH, c.args);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.exitCode, c.exitCode);
    if (c.packageMade != nullptr) {
      EXPECT_EQ(fs::file_size(c.packageMade), 31u);
      fs::remove(c.packageMade);
    }
  }
  for (const auto& entry : fs::directory_iterator(".")) {
    EXPECT_EQ(entry.path().filename(), "data") << "left behind: " << entry.path();
  }
}

TEST(TzkbuilderTest, BuildsAndReportsTheCount) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "hello");
  WriteFile("data/sub/b.txt", "bravo!!");
  const RunResult run = RunProgram(TZKBUILDER_PATH, {"out.tzk", "data"});
  EXPECT_EQ(run.output, kBanner + kStarting + Completed(2));
  EXPECT_EQ(run.exitCode, 0);
  // The second file adds 28 bytes to the 31 of a package holding a.txt alone: 7 of content, 9 for
  // the name sub/b.txt and 12 for the rest of its record.
  EXPECT_EQ(fs::file_size("out.tzk"), 59u);
}

// A mistyped source, or a file given as one, fails the build in both programs and leaves the
// package that was there as it was.
TEST(TzkbuilderTest, SourceThatCannotBeReadFailsAndKeepsThePackage) {
  ScratchDir scratch;
  WriteFile("file.txt", "not a directory");
  const std::string error = "Tzk: BuildTzk: Error: Source directory cannot be read: ";
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string output;
  };
  const Case cases[] = {
      {TZKBUILDER_PATH, {"out.tzk", "asets"}, kBanner + kStarting + error + "asets\n"},
      {TZKBUILDER_PATH, {"out.tzk", "file.txt"}, kBanner + kStarting + error + "file.txt\n"},
      // The library's lines where tzkbuilder prints them.
      {TZK_PATH, {"--messages=stdout", "build", "out.tzk", "asets"}, kStarting + error + "asets\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    // Written anew for each case, so that damage done by one run cannot hide in or spoil the next.
    WriteFile("out.tzk", "the earlier package");
    const RunResult run = RunProgram(c.program, c.args);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFile("out.tzk"), "the earlier package");
    // The two entries are file.txt and out.tzk. A temporary file left by the failed build would
    // make it three.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 2);
  }
}

TEST(TzkbuilderTest, FailedBuildExitsOne) {
  ScratchDir scratch;
  fs::create_directory("data");
  // The source folder is there and readable, so the missing parent folder of the package is what
  // fails. The starting line is printed by then, the completion line is not.
  const RunResult run = RunProgram(TZKBUILDER_PATH, {"missing/out.tzk", "data"});
  EXPECT_EQ(run.output,
            kBanner + kStarting + "Tzk: BuildTzk: Could not open package file: missing/out.tzk\n");
  EXPECT_EQ(run.exitCode, 1);
}

TEST(TzkbuilderTest, LeftOutFileExitsOneAfterTheCount) {
#ifdef _WIN32
  GTEST_SKIP() << "the fixture is a symbolic link to nothing";
#else
  ScratchDir scratch;
  WriteFile("data/a.txt", "a");
  // A link to nothing appears in the directory listing but cannot be opened, which gives a file
  // that is found and then left out.
  fs::create_symlink("nowhere", "data/b.txt");
  const RunResult run = RunProgram(TZKBUILDER_PATH, {"out.tzk", "data"});
  // The warning comes before the completion line, and the count is 1 because b.txt is not in it.
  // The exit status is still 1, so a script can notice a package that lacks a file. The double
  // slash in the path is part of the expected text.
  EXPECT_EQ(run.output, kBanner + kStarting +
                            "Tzk: BuildTzk: Warning: Could not open resource file: data//b.txt\n" +
                            Completed(1));
  EXPECT_EQ(run.exitCode, 1);
#endif
}

}  // namespace
}  // namespace tzk::test
