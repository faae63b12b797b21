// `tzk lip` under a limit on its address space (ulimit -v): a line of hundreds of MiB, sparse on
// disk, costs no more memory than a short one, for reading and for setting; and wherever the
// limit makes the memory run out, the lip file is whole, as it was or as set.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/support.h"

namespace tzk::test {
namespace {

using namespace std::string_literals;

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)

// Far less than the line below: a tool that held the line would run out.
constexpr int kLimitKiB = 64 * 1024;
constexpr std::uintmax_t kHugeLine = std::uintmax_t{300} << 20;

// Runs tzk with its address space limited to `kib` KiB.
RunResult LimitedTzk(int kib, const std::vector<std::string>& args) {
  std::vector<std::string> shell = {
      "-c", "ulimit -v " + std::to_string(kib) + " && exec \"$0\" \"$@\"", TZK_PATH};
  shell.insert(shell.end(), args.begin(), args.end());
  return RunProgram("/bin/sh", shell);
}

// `head`, kHugeLine zero bytes (a hole, nothing on disk), then `tail`.
void WriteAroundHole(const std::string& path, const std::string& head, const std::string& tail) {
  WriteFile(path, head);
  fs::resize_file(path, head.size() + kHugeLine);
  std::FILE* file = std::fopen(path.c_str(), "ab");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), file), tail.size());
  ASSERT_EQ(std::fclose(file), 0);
}

TEST(LipMemoryTest, ALineOfHundredsOfMiBCostsNoMoreThanAShortOne) {
  const std::string phrase = "PHRASE unicode 4 o\0k\0\r\n"s;
  struct Case {
    const char* name;
    std::string head, tail;  // around the huge line
    std::vector<std::string> args;
    int exitCode;
    std::string output, error;
    std::string after;  // the file afterwards; empty: as it was
  };
  const std::vector<Case> cases = {
      {"the text line, read",
       "PLAINTEXT\r\n{\r\n",
       "\r\n}\r\n" + phrase + "speaker_name Bob\r\n",
       {"lip", "text", "a.lip"},
       1,
       "",
       "LIP: Plain text does not fit in the 10240-byte buffer, in file: a.lip\n",
       ""},
      {"past the text line, the speaker read",
       "PLAINTEXT\r\n{\r\n",
       "\r\n}\r\n" + phrase + "speaker_name Bob\r\n",
       {"lip", "speaker", "a.lip"},
       0,
       "Bob\n",
       "",
       ""},
      {"the text line, set",
       "PLAINTEXT\r\n{\r\n",
       "\r\n}\r\n" + phrase + "speaker_name Bob\r\n",
       {"lip", "text", "a.lip", "Hi"},
       0,
       "",
       "",
       "PLAINTEXT\r\n{\r\nHi\r\n}\r\nPHRASE unicode 4 H\0i\0\r\nspeaker_name Bob\r\n"s},
      {"the speaker line, read",
       "speaker_name ",
       "\r\nPLAINTEXT\r\n{\r\nold\r\n",
       {"lip", "speaker", "a.lip"},
       1,
       "",
       "LIP: Speaker name does not fit in the 10240-byte buffer, in file: a.lip\n",
       ""},
      {"past the speaker line, the text read",
       "speaker_name ",
       "\r\nPLAINTEXT\r\n{\r\nold\r\n",
       {"lip", "text", "a.lip"},
       0,
       "old\n",
       "",
       ""},
      {"the speaker line, set",
       "speaker_name ",
       "\r\nPLAINTEXT\r\n{\r\nold\r\n",
       {"lip", "speaker", "a.lip", "Al"},
       0,
       "",
       "",
       "speaker_name Al\r\nPLAINTEXT\r\n{\r\nold\r\n"},
      {"a phrase of as many bytes, set",
       "PHRASE unicode " + std::to_string(kHugeLine) + " ",
       " tail\r\nPLAINTEXT\r\n{\r\nold\r\n",
       {"lip", "text", "a.lip", "Hi"},
       0,
       "",
       "",
       "PHRASE unicode 4 H\0i\0 tail\r\nPLAINTEXT\r\n{\r\nHi\r\n"s},
  };
  ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAroundHole("a.lip", c.head, c.tail);
    const RunResult run = LimitedTzk(kLimitKiB, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.error;
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.error, c.error);
    if (c.after.empty()) {
      EXPECT_EQ(fs::file_size("a.lip"), c.head.size() + kHugeLine + c.tail.size());
    } else {
      EXPECT_EQ(ReadFile("a.lip"), c.after);
    }
    EXPECT_FALSE(fs::exists("liptmp.lip"));
  }
}

// From a limit too small for the tool to start to one it sets the field under, step by step:
// every run leaves the file as it was or as set, and some run out of memory inside the rewrite,
// which then says so and puts the file back.
TEST(LipMemoryTest, MemoryRunningOutLeavesTheLipFileWhole) {
  const std::string before =
      "PLAINTEXT\r\n{\r\nold\r\n}\r\nPHRASE unicode 4 o\0k\0\r\nspeaker_name Bob\r\n"s;
  struct Case {
    std::vector<std::string> args;
    std::string after;
  };
  const std::vector<Case> cases = {
      {{"lip", "text", "a.lip", "Hi"},
       "PLAINTEXT\r\n{\r\nHi\r\n}\r\nPHRASE unicode 4 H\0i\0\r\nspeaker_name Bob\r\n"s},
      {{"lip", "speaker", "a.lip", "Al"},
       "PLAINTEXT\r\n{\r\nold\r\n}\r\nPHRASE unicode 4 o\0k\0\r\nspeaker_name Al\r\n"s},
  };
  ScratchDir scratch;
  const auto run = [&](const Case& c, int kib) {
    WriteFile("a.lip", before);
    const RunResult result = LimitedTzk(kib, c.args);
    const std::string now = ReadFile("a.lip");
    EXPECT_TRUE(now == (result.exitCode == 0 ? c.after : before))
        << kib << " KiB, exit " << result.exitCode << ": " << result.error;
    EXPECT_FALSE(fs::exists("liptmp.lip")) << kib << " KiB: " << result.error;
    EXPECT_FALSE(fs::exists("liptmp.lip.note")) << kib << " KiB: " << result.error;
    return result;
  };
  constexpr int kStep = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    // The smallest limit it succeeds under.
    int low = kStep, high = kLimitKiB;
    ASSERT_EQ(run(c, high).exitCode, 0);
    while (high - low > kStep) {
      const int middle = (low + high) / 2;
      (run(c, middle).exitCode == 0 ? high : low) = middle;
    }
    int outOfMemory = 0;
    for (int kib = high - 1024; kib <= high; kib += kStep) {
      const RunResult result = run(c, kib);
      if (result.error == "LIP: Not enough memory, lip file not changed: a.lip\n") ++outOfMemory;
    }
    EXPECT_GT(outOfMemory, 0);
  }
}

#else

TEST(LipMemoryTest, ALineOfHundredsOfMiBCostsNoMoreThanAShortOne) {
  GTEST_SKIP() << "no ulimit -v on Windows, and none a sanitizer's shadow memory fits in";
}

#endif

}  // namespace
}  // namespace tzk::test
