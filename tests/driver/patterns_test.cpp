// tzk list, extract and build with several patterns, globs and --exclude.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/support.h"

namespace tzk::test {
namespace {

using Tree = std::vector<std::pair<std::string, std::string>>;

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

// Packs a small tree into "p.tzk"; its names in directory order.
void BuildSample() {
  for (const char* name :
       {"level.cfg", "readme.txt", "sounds/door.wav", "sounds/old/bell.WAV", "speech/hello.lip",
        "textures/a1.tex", "textures/b2.tex", "textures/walls/brick.tex"}) {
    WriteFile(std::string("tree/") + name, name);
  }
  ASSERT_EQ(Tzk({"build", "-q", "p.tzk", "tree"}).exitCode, 0);
}

TEST(PatternsTest, ListTakesWhatAnyPatternSelectsButTheExcluded) {
  ScratchDir scratch;
  BuildSample();
  struct Case {
    std::vector<std::string> args;  // after "list p.tzk"
    std::string output;
    int exitCode;
    std::string error;
  };
  const Case cases[] = {
      {{"*.cfg"}, "level.cfg\n", 0, ""},
      // "*" stays in its directory, "**" does not; letters in any case.
      {{"**/*.wav"}, "sounds/door.wav\nsounds/old/bell.WAV\n", 0, ""},
      {{"sounds/*"}, "sounds/door.wav\n", 0, ""},
      {{"TEXTURES/[a-b][0-9].tex"}, "textures/a1.tex\ntextures/b2.tex\n", 0, ""},
      {{"textures/[!a]*"}, "textures/b2.tex\n", 0, ""},
      // Several patterns: in directory order, whatever order they come in; a substring too.
      {{"LIP", "*.cfg"}, "level.cfg\nspeech/hello.lip\n", 0, ""},
      {{"**", "--exclude", "textures/**", "--exclude", "*.txt"},
       "level.cfg\nsounds/door.wav\nsounds/old/bell.WAV\nspeech/hello.lip\n",
       0,
       ""},
      {{"--exclude", "**/*.tex", "--exclude", "**/*.wav"},
       "level.cfg\nreadme.txt\nspeech/hello.lip\n",
       0,
       ""},
      {{"textures", "--exclude", "walls"}, "textures/a1.tex\ntextures/b2.tex\n", 0, ""},
      {{"*.wav", "--long"}, "", 1, "tzk: no resource matches: *.wav\n"},
      {{"*.none", "nothing"}, "", 1, "tzk: no resource matches: *.none, nothing\n"},
      // Without a pattern, nothing left is no failure.
      {{"--exclude", "**"}, "", 0, ""},
      {{"**/bell*", "--long"}, "34\t19\tsounds/old/bell.WAV\ntotal 1 resource, 19 bytes\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"list", "p.tzk"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = Tzk(args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.error, c.error);
  }
}

TEST(PatternsTest, ExtractTakesWhatAnyPatternSelectsButTheExcluded) {
  ScratchDir scratch;
  BuildSample();
  struct Case {
    std::vector<std::string> args;  // after "extract p.tzk out"
    std::vector<std::string> files;
    int exitCode;
  };
  const Case cases[] = {
      {{"**/*.WAV", "--flat"}, {"bell.WAV", "door.wav"}, 0},
      {{"textures/**", "--exclude", "**/brick*"}, {"textures/a1.tex", "textures/b2.tex"}, 0},
      {{"*.cfg", "speech/*"}, {"level.cfg", "speech/hello.lip"}, 0},
      {{"[!l]*"}, {"readme.txt"}, 0},
      {{"**/*.tex", "--first"}, {"textures/a1.tex"}, 0},
      {{"--exclude", "s*/**", "--exclude", "textures"}, {"level.cfg", "readme.txt"}, 0},
      // Nothing selected: no DESTDIR; a failure only where patterns were given.
      {{"none*", "nope"}, {}, 1},
      {{"--exclude", "**"}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"extract", "-q", "p.tzk", "out"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = Tzk(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.error;
    EXPECT_EQ(fs::exists("out"), !c.files.empty());
    std::vector<std::string> files;
    if (fs::exists("out")) {
      for (const auto& file : TreeContents("out")) files.push_back(file.first);
    }
    EXPECT_EQ(files, c.files);
    if (c.exitCode == 1) {
      EXPECT_EQ(run.error, "tzk: no resource matches: none*, nope\n");
    }
    fs::remove_all("out");
  }
}

// What --exclude refuses is not packed, not warned about and not counted as left out.
TEST(PatternsTest, BuildLeavesOutWhatIsExcluded) {
  ScratchDir scratch;
  for (const char* name : {"a.txt", "a.txt.bak", "sub/b.BAK", "tmp/x.txt", "keep/tmp/y.txt"}) {
    WriteFile(std::string("tree/") + name, name);
  }
  const RunResult built =
      Tzk({"build", "-v", "p.tzk", "tree", "--exclude", "**/*.bak", "--exclude", "tmp/**"});
  EXPECT_EQ(built.exitCode, 0);
  EXPECT_EQ(built.error,
            "Starting package build...\n"
            "Packed: a.txt (5 bytes)\n"
            "Packed: keep/tmp/y.txt (14 bytes)\n"
            "Package building completed! The package has a total number of 2 resources.\n");
  EXPECT_EQ(Tzk({"list", "p.tzk"}).output, "a.txt\nkeep/tmp/y.txt\n");
}

}  // namespace
}  // namespace tzk::test
