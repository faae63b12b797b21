// tzk's own lines, each as a user meets it: a mistyped command or option, the other usage
// errors, a count of one, a directory that cannot be made, a package that is a stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tzk::test {
namespace {

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

struct LineCase {
  std::vector<std::string> args;
  std::string error;   // all of standard error
  std::string output;  // all of standard output
  int exitCode;
};

void Check(const LineCase& c) {
  SCOPED_TRACE(testing::PrintToString(c.args));
  const RunResult run = Tzk(c.args);
  EXPECT_EQ(run.error, c.error);
  EXPECT_EQ(run.output, c.output);
  EXPECT_EQ(run.exitCode, c.exitCode);
}

const std::string kToolUsage = "Usage: tzk [OPTIONS] SUBCOMMAND\n";
const std::string kListUsage = "Usage: tzk list [OPTIONS] PACKAGE [PATTERN...]\n";

TEST(ToolLinesTest, EachLineAsTheUserMeetsIt) {
  ScratchDir scratch;
  WriteFile("p.tzk", RawPackage("xdoor", {{"one", 0, 1}, {"sounds/door.wav", 1, 4}}));
  WriteFile("file", "not a directory");
  WriteFile("kept/one", "mine");
  const std::string stream =
      "a package is read from its end, so it cannot come from standard input; save it to a "
      "file first\n";
  const LineCase cases[] = {
      // A word one or two edits from a command or an option names it; one further off does not.
      {{"biuld", "p.tzk", "tree"},
       "tzk: unknown command 'biuld'; did you mean build?\n" + kToolUsage,
       "",
       2},
      {{"lsit", "p.tzk"}, "tzk: unknown command 'lsit'; did you mean list?\n" + kToolUsage, "", 2},
      {{"ls", "p.tzk"}, "tzk: unknown command 'ls'\n" + kToolUsage, "", 2},
      {{"hlep"}, "tzk: unknown command 'hlep'; did you mean help?\n" + kToolUsage, "", 2},
      {{"lip", "txet", "x.lip"},
       "tzk: unknown command 'lip txet'; did you mean lip text?\n"
       "Usage: tzk lip [OPTIONS] SUBCOMMAND\n",
       "",
       2},
      {{"list", "p.tzk", "--lnog"},
       "tzk: unknown option '--lnog'; did you mean --long?\n" + kListUsage,
       "",
       2},
      {{"list", "p.tzk", "--exlude=a"},
       "tzk: unknown option '--exlude'; did you mean --exclude?\n" + kListUsage,
       "",
       2},
      {{"--mesages=stdout", "list", "p.tzk"},
       "tzk: unknown option '--mesages'; did you mean --messages?\n" + kToolUsage,
       "",
       2},
      {{"list", "p.tzk", "--bogus"}, "tzk: unknown option '--bogus'\n" + kListUsage, "", 2},
      {{"list", "p.tzk", "-x"}, "tzk: unknown option '-x'\n" + kListUsage, "", 2},
      // Every other usage error CLI11 finds is a line of tzk's own too.
      {{"list"}, "tzk: PACKAGE is required\n" + kListUsage, "", 2},
      {{"verify", "p.tzk", "extra"},
       "tzk: The following argument was not expected: extra\n"
       "Usage: tzk verify [OPTIONS] PACKAGE\n",
       "",
       2},
      {{"list", "-"}, "tzk: PACKAGE: " + stream + kListUsage, "", 2},
      // A count of one is singular.
      {{"list", "p.tzk", "--long", "one"}, "", "0\t1\tone\ntotal 1 resource, 1 byte\n", 0},
      {{"list", "p.tzk", "--long"},
       "",
       "0\t1\tone\n1\t4\tsounds/door.wav\ntotal 2 resources, 5 bytes\n",
       0},
      {{"extract", "p.tzk", "out", "-v", "one"}, "Extracting: one (1 byte)\n", "", 0},
      {{"extract", "p.tzk", "kept", "-k", "-q", "one"}, "tzk: kept 1 existing file\n", "", 0},
#ifndef _WIN32
      // A directory that cannot be made, with the system's reason.
      {{"extract", "p.tzk", "file/out"},
       "tzk: Could not create directory: file/out\ntzk: file/out: Not a directory\n",
       "",
       1},
#endif
  };
  for (const LineCase& c : cases) Check(c);
  EXPECT_EQ(ReadFile("kept/one"), "mine");
}

#ifndef _WIN32
// Quiet, a build says in one line how many names Windows would refuse, and still packs them.
TEST(ToolLinesTest, QuietBuildCountsTheNamesWindowsRefuses) {
  ScratchDir scratch;
  WriteFile("one/log-12:00.txt", "a");
  WriteFile("two/a?", "a");
  WriteFile("two/b|c", "b");
  Check({{"build", "one.tzk", "one", "-q"},
         "tzk: 1 name will not be extracted on Windows; tzk verify --portable names them\n",
         "",
         0});
  Check({{"build", "two.tzk", "two", "-q"},
         "tzk: 2 names will not be extracted on Windows; tzk verify --portable names them\n",
         "",
         0});
  Check({{"list", "two.tzk"}, "", "a?\nb|c\n", 0});
}

// A package named by a path that leads to a stream is refused as "-" is, before anything waits
// on it: /dev/stdin from a pipe, and a FIFO another user put where a package was looked for.
TEST(ToolLinesTest, APackageThatIsAStreamIsRefusedAsStandardInputIs) {
  ScratchDir scratch;
  const std::string why =
      "a package is read from its end, so it cannot come from a pipe or a socket: ";
  const RunResult piped =
      RunProgram("/bin/sh", {"-c", "echo x | \"$0\" list /dev/stdin", TZK_PATH});
  EXPECT_EQ(piped.exitCode, 2);
  EXPECT_EQ(piped.error,
            "tzk: PACKAGE: " + why + "/dev/stdin; save it to a file first\n" + kListUsage);

  fs::create_directory("shared");
  const std::string whyNot = WhyNotAsOtherUsers();
  if (whyNot.empty()) GiveTo("shared", kAttackerUid);
  const auto plant = [] { return ::mkfifo("shared/game.tzk", 0666) == 0; };
  ASSERT_TRUE(whyNot.empty() ? AsUser(kAttackerUid, plant) : plant());
  for (const char* command : {"list", "verify", "cat"}) {
    std::vector<std::string> args = {command, "shared/game.tzk"};
    if (std::string(command) == "cat") args.push_back("one");
    SCOPED_TRACE(command);
    const RunResult run = Tzk(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(Lines(run.error).at(0),
              "tzk: PACKAGE: " + why + "shared/game.tzk; save it to a file first");
  }
}
#endif

}  // namespace
}  // namespace tzk::test
