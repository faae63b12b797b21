// tzk cat: resources' bytes on standard output, whole and in the order asked, whatever else
// fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

// Every byte value, then the bytes text mode would change: CR LF, a lone LF, Ctrl-Z.
std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  return bytes + "\r\n\n\x1a" + bytes;
}

// A package of a few resources: "a.txt", "b.bin" (AllBytes), an empty one, a name holding glob
// characters, one the glob "a?.txt" matches, and one whose data lies outside the file.
void WriteSample() {
  const std::string all = AllBytes();
  const std::string data = "alpha" + all + "one[1]" + "a1";
  const auto at = [&](const std::string& bytes) {
    return static_cast<std::int32_t>(data.find(bytes));
  };
  const auto size = [](const std::string& bytes) {
    return static_cast<std::int32_t>(bytes.size());
  };
  WriteFile("p.tzk", RawPackage(data, {{"a.txt", 0, 5},
                                       {"b.bin", at(all), size(all)},
                                       {"empty", 0, 0},
                                       {"a[1].txt", at("one[1]"), 6},
                                       {"a1.txt", at("a1"), 2},
                                       {"outside", 2, 1 << 20}}));
}

TEST(CatTest, WritesEachNameInTheOrderGiven) {
  ScratchDir scratch;
  WriteSample();
  struct Case {
    std::vector<std::string> names;
    std::string output;
    int exitCode;
    std::string error;
  };
  const Case cases[] = {
      {{"a.txt"}, "alpha", 0, ""},
      {{"b.bin"}, AllBytes(), 0, ""},
      {{"empty"}, "", 0, ""},
      {{"a1.txt", "empty", "a.txt", "a1.txt"}, "a1alphaa1", 0, ""},
      // A name a resource has is that resource, glob characters and all; any other glob takes
      // every resource it matches, in directory order.
      {{"a[1].txt"}, "one[1]", 0, ""},
      {{"A?.TXT"}, "a1", 0, ""},
      {{"*.txt", "empty"}, "alphaone[1]a1", 0, ""},
      // What cannot be written is told of; the others are written whole.
      {{"a.txt", "missing", "a1.txt"}, "alphaa1", 1, "tzk: no resource named: missing\n"},
      {{"A.TXT"}, "", 1, "tzk: no resource named: A.TXT\n"},
      {{"line\nbreak", "a1.txt"}, "a1", 1, "tzk: no resource named: line\\x0Abreak\n"},
      {{"*.none", "a1.txt"}, "a1", 1, "tzk: no resource matches: *.none\n"},
      {{"outside", "a1.txt"},
       "a1",
       1,
       "tzk: the data of outside lies outside the package file p.tzk\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.names));
    std::vector<std::string> args = {"cat", "p.tzk"};
    args.insert(args.end(), c.names.begin(), c.names.end());
    const RunResult run = Tzk(args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.bytes, c.output);
    EXPECT_EQ(run.error, c.error);
  }
  const RunResult missing = Tzk({"cat", "none.tzk", "a.txt"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.bytes, "");
}

// A resource far larger than the chunks it is copied in comes out whole.
TEST(CatTest, LargeResourcesComeOutWhole) {
  ScratchDir scratch;
  const std::string big = Patterned(3 << 20, 7);
  WriteFile("tree/big.bin", big);
  WriteFile("tree/small.txt", "small");
  ASSERT_EQ(Tzk({"build", "-q", "p.tzk", "tree"}).exitCode, 0);
  const RunResult run = Tzk({"cat", "p.tzk", "big.bin", "small.txt"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.bytes == big + "small") << run.bytes.size();
}

#ifndef _WIN32
// A standard output that takes no more bytes is a failure said on standard error: a full disk,
// or a pipe whose reader has gone while SIGPIPE is ignored.
TEST(CatTest, AFailedWriteIsSaidAndFails) {
  ScratchDir scratch;
  WriteFile("tree/big.bin", Patterned(4 << 20, 3));
  ASSERT_EQ(Tzk({"build", "-q", "p.tzk", "tree"}).exitCode, 0);
  const std::string tzk = TZK_PATH;
  const std::string full =
      "'" + tzk + "' cat p.tzk big.bin >/dev/full 2>full.err; echo $? >full.rc";
  if (fs::exists("/dev/full")) {
    ASSERT_EQ(std::system(full.c_str()), 0);
    EXPECT_EQ(ReadFile("full.rc"), "1\n");
    EXPECT_EQ(ReadFile("full.err").rfind("tzk: error writing standard output: ", 0), 0u)
        << ReadFile("full.err");
  }
  const std::string pipe = "trap '' PIPE; ('" + tzk +
                           "' cat p.tzk big.bin 2>pipe.err; echo $? >pipe.rc) | head -c 1 "
                           ">/dev/null";
  ASSERT_EQ(std::system(pipe.c_str()), 0);
  EXPECT_EQ(ReadFile("pipe.rc"), "1\n");
  EXPECT_EQ(ReadFile("pipe.err").rfind("tzk: error writing standard output: ", 0), 0u)
      << ReadFile("pipe.err");
}

// Whatever the command, data that a full disk takes nothing of fails it, said once.
TEST(CatTest, EveryCommandsOutputThatCannotBeWrittenFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ScratchDir scratch;
  WriteFile("tree/a.txt", "a");
  WriteFile("work/a.txt", "work's a");
  ASSERT_EQ(Tzk({"build", "-q", "p.tzk", "tree"}).exitCode, 0);
  const std::string tzk = TZK_PATH;
  for (const char* command : {"list p.tzk", "list p.tzk --json", "conflicts p.tzk work",
                              "conflicts p.tzk work --json", "sum p.tzk", "cat p.tzk a.txt"}) {
    SCOPED_TRACE(command);
    const std::string line =
        "'" + tzk + "' " + command + " >/dev/full 2>full.err; echo $? >full.rc";
    ASSERT_EQ(std::system(line.c_str()), 0);
    EXPECT_EQ(ReadFile("full.rc"), "1\n");
    const std::string said = ReadFile("full.err");
    EXPECT_EQ(said.rfind("tzk: error writing standard output: ", 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}
#endif

}  // namespace
}  // namespace tzk::test
