// Packages and streams: tzk build writes a package to standard output ("-"), and every command
// that reads a package refuses "-", since a package is read from its end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace tzk::test {
namespace {

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

void WriteSampleTree() {
  WriteFile("assets/a.txt", "alpha\n");
  WriteFile("assets/sub/b.bin", std::string("\0\r\n\x1a\xff", 5));
  WriteFile("assets/sub/empty", "");
}

TEST(StreamsTest, BuildToStandardOutputWritesTheBytesABuildToAFileWrites) {
  ScratchDir scratch;
  WriteSampleTree();
  ASSERT_EQ(Tzk({"build", "-q", "file.tzk", "assets"}).exitCode, 0);
  const RunResult streamed = Tzk({"build", "-", "assets"});
  EXPECT_EQ(streamed.exitCode, 0) << streamed.error;
  EXPECT_EQ(streamed.bytes, ReadFile("file.tzk"));
  // The library's lines stay on standard error, out of the package.
  EXPECT_NE(streamed.error.find("Package building completed!"), std::string::npos);

  // A source that cannot be listed writes nothing at all.
  const RunResult missing = Tzk({"build", "-", "no-such-dir"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.bytes, "");
  // Messages on standard output would go into the package: refused before anything is read.
  const RunResult mixed = Tzk({"--messages=stdout", "build", "-", "assets"});
  EXPECT_EQ(mixed.exitCode, 2);
  EXPECT_EQ(mixed.output, "");
  EXPECT_NE(mixed.error.find("--messages=stdout"), std::string::npos) << mixed.error;
}

#ifndef _WIN32
TEST(StreamsTest, AFileInTheTreeThatStandardOutputGoesToIsLeftOut) {
  ScratchDir scratch;
  WriteSampleTree();
  // As a shell runs `tzk build - assets > assets/game.tzk`: the package is not packed into itself.
  const std::string command = "'" TZK_PATH "' build -q - assets > assets/game.tzk";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(Tzk({"list", "assets/game.tzk"}).output, "a.txt\nsub/b.bin\nsub/empty\n");
  EXPECT_EQ(Tzk({"verify", "assets/game.tzk"}).exitCode, 0);
}
#endif

TEST(StreamsTest, CommandsThatReadAPackageRefuseStandardInput) {
  ScratchDir scratch;
  WriteSampleTree();
  ASSERT_EQ(Tzk({"build", "-q", "game.tzk", "assets"}).exitCode, 0);
  const std::string before = ReadFile("game.tzk");
  const std::vector<std::vector<std::string>> commands = {
      {"list", "-"},
      {"list", "--long", "-"},
      {"extract", "-", "out"},
      {"replace", "-", "a.txt", "assets/a.txt"},
      {"replace", "game.tzk", "a.txt", "assets/a.txt", "--output", "-"},
      {"replace", "game.tzk", "a.txt", "assets/a.txt", "--backup", "-"},
      {"restore", "-", "game.tzk"},
      {"restore", "game.tzk", "-"},
      {"which", "-", "0"},
      {"verify", "-"},
      {"recover", "-"},
      {"cat", "-", "a.txt"},
      {"add", "-", "n", "assets/a.txt"},
      {"add", "game.tzk", "n", "assets/a.txt", "--output", "-"},
      {"remove", "-", "a.txt"},
      {"remove", "game.tzk", "a.txt", "--backup", "-"},
      {"rename", "-", "a.txt", "b.txt"},
      {"diff", "-", "game.tzk"},
      {"diff", "game.tzk", "-"},
  };
  for (const std::vector<std::string>& args : commands) {
    std::string line;
    for (const std::string& arg : args) line += " " + arg;
    SCOPED_TRACE(line);
    const RunResult run = Tzk(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(run.error.find("standard input") != std::string::npos ||
                run.error.find("only build writes a package to standard output") !=
                    std::string::npos)
        << run.error;
  }
  EXPECT_EQ(ReadFile("game.tzk"), before);
  EXPECT_FALSE(fs::exists("out"));
  EXPECT_FALSE(fs::exists("-"));
}

}  // namespace
}  // namespace tzk::test
