// tzk list, extract, build and add --dir with several patterns, globs and --exclude.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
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
      // A glob without "/" takes the last component, at any depth, letters in any case; a "/"
      // at the start anchors it at the top.
      {{"*.wav"}, "sounds/door.wav\nsounds/old/bell.WAV\n", 0, ""},
      {{"*.tex"}, "textures/a1.tex\ntextures/b2.tex\ntextures/walls/brick.tex\n", 0, ""},
      {{"/*.t*"}, "readme.txt\n", 0, ""},
      // With a "/", over the whole name: "*" stays in its directory, "**" does not.
      {{"**/*.wav"}, "sounds/door.wav\nsounds/old/bell.WAV\n", 0, ""},
      {{"sounds/*"}, "sounds/door.wav\n", 0, ""},
      // A "/" at the end: everything below the folders it takes.
      {{"s*s/"}, "sounds/door.wav\nsounds/old/bell.WAV\n", 0, ""},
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
      // An exclude without glob characters is a whole component, a folder's or a file's.
      {{"textures", "--exclude", "walls"}, "textures/a1.tex\ntextures/b2.tex\n", 0, ""},
      {{"--exclude", "OLD", "--exclude", "textures", "--exclude", "readme.txt"},
       "level.cfg\nsounds/door.wav\nspeech/hello.lip\n",
       0,
       ""},
      // One that leaves out nothing is said, once, and is no failure.
      {{"*.lip", "--exclude", "wal", "--exclude", "*.tex", "--exclude", "wal"},
       "speech/hello.lip\n",
       0,
       "tzk: --exclude left out nothing: wal\ntzk: --exclude left out nothing: *.tex\n"
       "tzk: --exclude left out nothing: wal\n"},
      {{"*.wav", "--long"},
       "19\t15\tsounds/door.wav\n34\t19\tsounds/old/bell.WAV\ntotal 2 resources, 34 bytes\n",
       0,
       ""},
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
      {{"/[!l]*"}, {"readme.txt"}, 0},
      // Last components, folders' too for an exclude: "sounds" holds no ".".
      {{"[!l]*", "--exclude", "[!b]*.*"},
       {"sounds/old/bell.WAV", "textures/b2.tex", "textures/walls/brick.tex"},
       0},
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

// The names of p.tzk, sorted.
std::vector<std::string> Listed() {
  std::vector<std::string> names = Lines(Tzk({"list", "p.tzk"}).output);
  std::sort(names.begin(), names.end());
  return names;
}

// What --exclude takes is not packed, not warned about and not counted as left out, by build and
// by add --dir alike; an exclude that left out nothing is said.
TEST(PatternsTest, BuildAndAddLeaveOutWhatIsExcluded) {
  ScratchDir scratch;
  for (const char* name : {"catalog.cfg", "dialog/intro.txt", "logs/run.log", "a/log", "log/x",
                           "maps/deep/wall.tex", "top.tex"}) {
    WriteFile(std::string("tree/") + name, name);
  }
  WriteFile("seed/seed", "seed");
  const struct {
    std::vector<std::string> excludes;
    std::vector<std::string> packed;  // sorted
    std::string error;
  } cases[] = {
      // A word is a whole component, a file or a folder, at any depth.
      {{"log"},
       {"catalog.cfg", "dialog/intro.txt", "logs/run.log", "maps/deep/wall.tex", "top.tex"},
       ""},
      // A glob without "/" takes the files below the top too.
      {{"*.tex"}, {"a/log", "catalog.cfg", "dialog/intro.txt", "log/x", "logs/run.log"}, ""},
      // A "/" at the end takes a folder alone, one at the start the top alone.
      {{"LOG/"},
       {"a/log", "catalog.cfg", "dialog/intro.txt", "logs/run.log", "maps/deep/wall.tex",
        "top.tex"},
       ""},
      {{"/log", "maps/*"},
       {"a/log", "catalog.cfg", "dialog/intro.txt", "logs/run.log", "top.tex"},
       ""},
      // One that leaves out nothing, a slip or one the excludes before it took everything of.
      {{"nothing", "*.tex", "wall.tex"},
       {"a/log", "catalog.cfg", "dialog/intro.txt", "log/x", "logs/run.log"},
       "tzk: --exclude left out nothing: nothing\ntzk: --exclude left out nothing: wall.tex\n"},
  };
  for (const auto& c : cases) {
    for (const bool add : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(c.excludes) + (add ? " add --dir" : " build"));
      std::vector<std::string> args = {"build", "-q", "p.tzk", "tree"};
      if (add) {
        ASSERT_EQ(Tzk({"build", "-q", "p.tzk", "seed"}).exitCode, 0);
        args = {"add", "p.tzk", "--dir", "tree"};
      }
      for (const std::string& exclude : c.excludes) {
        args.push_back("--exclude");
        args.push_back(exclude);
      }
      const RunResult run = Tzk(args);
      EXPECT_EQ(run.exitCode, 0) << run.error;
      EXPECT_EQ(run.error, c.error);
      std::vector<std::string> expected = c.packed;
      if (add) expected.push_back("seed");
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Listed(), expected);
    }
  }
}

// -v names each file and folder left out, the closing lines count them, and the build never goes
// into a folder it leaves out: a FIFO there, which it would warn of, goes unseen.
TEST(PatternsTest, BuildNamesWhatItLeavesOut) {
  ScratchDir scratch;
  for (const char* name : {"a.txt", "a.txt.bak", "sub/b.BAK", "tmp/x.txt", "keep/tmp/y.txt"}) {
    WriteFile(std::string("tree/") + name, name);
  }
#ifndef _WIN32
  ASSERT_EQ(mkfifo("tree/tmp/pipe", 0600), 0);
#endif
  const RunResult built =
      Tzk({"build", "-v", "p.tzk", "tree", "--exclude", "**/*.bak", "--exclude", "tmp/**"});
  EXPECT_EQ(built.exitCode, 0);
  EXPECT_EQ(built.error,
            "Starting package build...\n"
            "Packed: a.txt (5 bytes)\n"
            "Excluded: a.txt.bak\n"
            "Packed: keep/tmp/y.txt (14 bytes)\n"
            "Excluded: sub/b.BAK\n"
            "Excluded: tmp (folder)\n"
            "Package building completed! The package has a total number of 2 resources.\n"
            "Left out by --exclude: 2 files and 1 folder.\n");
  EXPECT_EQ(Tzk({"list", "p.tzk"}).output, "a.txt\nkeep/tmp/y.txt\n");
  // On several threads, the same lines in the same order.
  EXPECT_EQ(Tzk({"build", "-v", "-j", "4", "p.tzk", "tree", "--exclude", "**/*.bak", "--exclude",
                 "tmp/**"})
                .error,
            built.error);
  // And extract -v names the resources its excludes leave out.
  const RunResult extracted = Tzk({"extract", "-v", "p.tzk", "out", "--exclude", "keep"});
  EXPECT_EQ(extracted.exitCode, 0);
  EXPECT_EQ(extracted.error, "Excluded: keep/tmp/y.txt\nExtracting: a.txt (5 bytes)\n");
}

}  // namespace
}  // namespace tzk::test
