// tzk conflicts and tzk merge: the lines and the JSON document of who wins, the merged package,
// and the bad layers, each refused in one line with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

#if TZK_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace tzk::test {
namespace {

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

// base.tzk and mod.tzk, packed record by record, and the folder work of loose files: "s/a" in
// all three, "b" in base and work, and a name that is no valid UTF-8, with a control byte, in base
// and mod.
const std::string kOdd = "odd\xff\x01";

void WriteStack() {
  WriteFile("base.tzk",
            RawPackage("AAbb" + std::string("oo"), {{"s/a", 0, 2}, {"b", 2, 2}, {kOdd, 4, 2}}));
  WriteFile("mod.tzk", RawPackage("mamo", {{kOdd, 0, 2}, {"s/a", 2, 2}}));
  WriteFile("work/s/a", "work's a");
  WriteFile("work/b", "work's b");
}

TEST(OverlayCommandsTest, ConflictsSayWhoWins) {
  ScratchDir scratch;
  WriteStack();
  const RunResult run = Tzk({"conflicts", "base.tzk", "mod.tzk", "work"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(Lines(run.output), (std::vector<std::string>{
                                   "s/a: work over base.tzk, mod.tzk", "b: work over base.tzk",
                                   "odd\xff\\x01: mod.tzk over base.tzk",  // as list shows names
                               }));
  const RunResult none = Tzk({"conflicts", "base.tzk"});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_EQ(none.output, "");
#ifndef _WIN32
  // What a build would leave out of a folder is left out of the layer, with a line of why.
  ASSERT_EQ(::mkfifo("work/pipe", 0600), 0);
  const RunResult fifo = Tzk({"conflicts", "base.tzk", "work"});
  EXPECT_EQ(fifo.exitCode, 0);
  EXPECT_EQ(fifo.error, "tzk: left out: not a regular file: the resource file work//pipe\n");
  EXPECT_EQ(Lines(fifo.output),
            (std::vector<std::string>{"s/a: work over base.tzk", "b: work over base.tzk"}));
#endif
}

#if TZK_HAVE_NLOHMANN_JSON
TEST(OverlayCommandsTest, ConflictsJsonReadsBack) {
  using Json = nlohmann::json;
  ScratchDir scratch;
  WriteStack();
  const RunResult run = Tzk({"conflicts", "base.tzk", "mod.tzk", "work", "--json"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.error, "");
  const Json document = Json::parse(run.output);
  EXPECT_EQ(document.at("layers"), Json({"base.tzk", "mod.tzk", "work"}));
  const Json& conflicts = document.at("conflicts");
  ASSERT_EQ(conflicts.size(), 3u);
  EXPECT_EQ(conflicts[0],
            Json({{"name", "s/a"}, {"winner", "work"}, {"shadowed", {"base.tzk", "mod.tzk"}}}));
  EXPECT_EQ(conflicts[1], Json({{"name", "b"}, {"winner", "work"}, {"shadowed", {"base.tzk"}}}));
  // Not UTF-8: each byte one character, and the field says so, as the other documents do.
  EXPECT_EQ(conflicts[2].at("name"), "odd\xc3\xbf\x01");
  EXPECT_EQ(conflicts[2].at("name_is_bytes"), true);
  EXPECT_EQ(conflicts[2].at("winner"), "mod.tzk");
}
#endif

TEST(OverlayCommandsTest, MergeWritesTheViewAndVerifiesClean) {
  ScratchDir scratch;
  WriteStack();
  const RunResult run = Tzk({"merge", "base.tzk", "mod.tzk", "work", "-o", "game.tzk"});
  EXPECT_EQ(run.exitCode, 0) << run.error;
  EXPECT_EQ(run.error, "");
#ifdef _WIN32
  // A name holding a control byte is one Windows does not extract, which verify says there.
  EXPECT_EQ(Tzk({"verify", "game.tzk"}).exitCode, 1);
#else
  EXPECT_EQ(Tzk({"verify", "game.tzk"}).exitCode, 0);
#endif
  EXPECT_EQ(Tzk({"list", "game.tzk", "--raw"}).output, "s/a\nb\n" + kOdd + "\n");
  EXPECT_EQ(Tzk({"cat", "game.tzk", "s/a"}).output, "work's a");
  EXPECT_EQ(Tzk({"cat", "game.tzk", "b"}).output, "work's b");
  EXPECT_EQ(Tzk({"cat", "game.tzk", kOdd}).bytes, "ma");
}

#ifndef _WIN32
// A folder layer of more folders than the usual soft limit of open files merges whole, tzk
// raising its limit; below a hard limit too low it fails in one line and writes nothing. What a
// build leaves out of a folder, a merge leaves out too, exit 1 as a build's, the package written.
TEST(OverlayCommandsTest, MergeOfAFolderOfManyFoldersIsWholeOrRefused) {
  struct rlimit limit;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 1024) {
    GTEST_SKIP() << "the hard limit of open files is " << limit.rlim_max;
  }
  ScratchDir scratch;
  std::vector<RawEntry> records;
  std::string data;
  for (int i = 0; i < 100; ++i) {
    const std::string name = "d" + std::to_string(i) + "/f";
    records.push_back({name, static_cast<std::int32_t>(data.size()), 4});
    data += "base";
    WriteFile("work/" + name, "work");
  }
  WriteFile("base.tzk", RawPackage(data, records));
  auto merge = [](const std::string& ulimit, const std::string& out) {
    return RunProgram("/bin/sh",
                      {"-c", ulimit + " && exec \"$0\" merge base.tzk work -o " + out, TZK_PATH});
  };
  const RunResult raised = merge("ulimit -S -n 48", "whole.tzk");
  EXPECT_EQ(raised.exitCode, 0) << raised.error;
  EXPECT_EQ(raised.error, "");
  EXPECT_EQ(Tzk({"cat", "whole.tzk", "d77/f"}).output, "work");

  const RunResult refused = merge("ulimit -n 48", "short.tzk");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.error.find("Too many open files"), std::string::npos) << refused.error;
  EXPECT_EQ(std::count(refused.error.begin(), refused.error.end(), '\n'), 1) << refused.error;
  EXPECT_FALSE(fs::exists("short.tzk"));

  ASSERT_EQ(::mkfifo("work/pipe", 0600), 0);
  const RunResult fifo = Tzk({"merge", "base.tzk", "work", "-o", "fifo.tzk"});
  EXPECT_EQ(fifo.exitCode, 1);
  EXPECT_EQ(fifo.error, "tzk: left out: not a regular file: the resource file work//pipe\n");
  EXPECT_EQ(Tzk({"verify", "fifo.tzk"}).exitCode, 0);
  EXPECT_EQ(Tzk({"cat", "fifo.tzk", "d5/f"}).output, "work");
}
#endif

// One line each, exit 1, and neither OUT nor a staged file beside it.
TEST(OverlayCommandsTest, BadLayersAreRefusedInOneLine) {
  ScratchDir scratch;
  WriteStack();
  WriteFile("notes.txt", "not a package");
  WriteFile("out.tzk", "the earlier out");
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{"base.tzk", "missing.tzk"}, "tzk: no such layer: missing.tzk"},
      {{"base.tzk", "notes.txt"}, "tzk: neither a package nor a folder: notes.txt"},
      {{"base.tzk", "work", "./base.tzk"}, "tzk: layer given twice: ./base.tzk"},
      {{"work", "work/"}, "tzk: layer given twice: work/"},
      {{"base.tzk", "out.tzk"}, "tzk: neither a package nor a folder: out.tzk"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"conflicts", "merge"}) {
      SCOPED_TRACE(c.line + " " + command);
      std::vector<std::string> args = {command};
      args.insert(args.end(), c.args.begin(), c.args.end());
      if (std::string(command) == "merge") {
        args.push_back("-o");
        args.push_back("out.tzk");
      }
      const RunResult run = Tzk(args);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.error, c.line + "\n");
      EXPECT_EQ(ReadFile("out.tzk"), "the earlier out");
      EXPECT_EQ(StagedBeside("out.tzk"), 0u);
    }
  }
  const std::string base = ReadFile("base.tzk");
  const RunResult over = Tzk({"merge", "base.tzk", "mod.tzk", "-o", "base.tzk"});
  EXPECT_EQ(over.exitCode, 1);
  EXPECT_EQ(over.error, "tzk: the output is one of the layers: base.tzk\n");
  EXPECT_EQ(ReadFile("base.tzk"), base);
  EXPECT_EQ(Tzk({"merge", "base.tzk"}).exitCode, 2);  // no -o
  EXPECT_EQ(Tzk({"conflicts"}).exitCode, 2);
}

}  // namespace
}  // namespace tzk::test
