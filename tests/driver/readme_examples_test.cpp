// The command-line examples of the README, run as they stand there, in their order, over a copy of
// the sample tree as "assets": each must be in the README word for word and show what it says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace tzk::test {
namespace {

namespace fs = std::filesystem;

// Runs a table of README commands through the built tzk program, in one scratch directory and in
// table order. Each row is looked up in the README text, split into arguments by Words, run, and
// checked for its exit code and output. The rows build on each other: later ones read packages and
// files that earlier ones wrote, so moving or dropping a row can break those after it. After the
// loop, the files left behind are checked against what the commands should have done.
struct Example {
  std::string line;  // as the README shows it, before its comment
  // Not 0 for each example that works: diff exits with 1 when the packages differ, and recover
  // when there is nothing to recover.
  int exitCode;
  std::string output;  // standard output, whole
  std::string error;   // what standard error must hold; empty: no check
  bool bytes = false;  // `output` is the bytes written, not text
};

// The words of `line` as the shell would pass them (double quotes only).
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  // Whether a word has begun, even an empty one: "" in quotes yields an empty argument, while
  // several spaces in a row yield none.
  bool any = false;
  for (const char c : line) {
    // The quotes are dropped and only keep spaces from splitting, so "Old Salt" becomes one
    // argument. No shell runs, so a pattern such as "*.wav" reaches tzk unexpanded.
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word.push_back(c);
      any = true;
    }
  }
  // The last word has no space after it to end it.
  if (any) words.push_back(word);
  return words;
}

TEST(ReadmeExamplesTest, EveryCommandShowsWhatTheReadmeSays) {
  const std::string readme = ReadFile(TZK_SOURCE_DIR "/README.md");
  ScratchDir scratch;
  // A copy, because one of the examples rewrites assets/speech/hello.lip in place.
  fs::copy(TZK_SOURCE_DIR "/examples/assets", "assets", fs::copy_options::recursive);
  WriteFile("new.txt", "a new readme\n");
  WriteFile("door2.wav", "another door\n");
  // Offset, size and name. Each offset is the sum of the sizes before it: 33 + 41 = 74, and 74 +
  // 844 = 918. The empty texture takes no room, so brick.tex shares its offset 1030 and ends at
  // 2054, the total. Changing a sample file's size shifts these numbers and the address in the
  // "which" example.
  const std::string listing =
      "0\t33\tlevel.cfg\n33\t41\treadme.txt\n74\t844\tsounds/door.wav\n918\t112\tspeech/"
      "hello.lip\n1030\t0\ttextures/empty.tex\n1030\t1024\ttextures/walls/brick.tex\n"
      "total 6 resources, 2054 bytes\n";
  // Only sizes are shortened, offsets stay exact. 2054 / 1024 is just over 2.0 and shows as 2.1K,
  // so a fraction is rounded up.
  const std::string human =
      "0\t33\tlevel.cfg\n33\t41\treadme.txt\n74\t844\tsounds/door.wav\n918\t112\tspeech/"
      "hello.lip\n1030\t0\ttextures/empty.tex\n1030\t1.0K\ttextures/walls/brick.tex\n"
      "total 6 resources, 2.1K\n";
  // The first replace changes game.tzk itself, so patched.tzk, written from it next, holds both
  // new files. After the restore, diff therefore names two resources though the second replace
  // named one. The address 0x410 is 1040, which lies in brick.tex, from 1030 up to 2054.
  const Example examples[] = {
      {"tzk build game.tzk assets", 0, "", "Package building completed!"},
      {"tzk build lean.tzk assets --exclude \"*.lip\" -q", 0, "", ""},
      {"tzk list game.tzk --long", 0, listing, ""},
      {"tzk list game.tzk \"*.wav\" \"*.cfg\"", 0, "level.cfg\nsounds/door.wav\n", ""},
      {"tzk list game.tzk --long --human", 0, human, ""},
      {"tzk extract game.tzk out", 0, "", "Extracting: textures/walls/brick.tex"},
      {"tzk extract game.tzk out .wav --flat", 0, "", "Extracting: sounds/door.wav"},
      {"tzk extract game.tzk tex \"textures/**\" --exclude \"**/empty*\"", 0, "",
       "Extracting: textures/walls/brick.tex"},
      {"tzk extract game.tzk . level.cfg --first --as level.orig", 0, "", ""},
      {"tzk cat game.tzk level.cfg", 0, ReadFile("assets/level.cfg"), "", true},
      {"tzk replace game.tzk readme.txt new.txt sounds/door.wav door2.wav --backup undo.tzk", 0, "",
       ""},
      {"tzk replace game.tzk readme.txt new.txt --output patched.tzk", 0, "", ""},
      {"tzk restore game.tzk undo.tzk", 0, "", ""},
      {"tzk diff game.tzk patched.tzk", 1, "~ readme.txt\n~ sounds/door.wav\n", ""},
      {"tzk add game.tzk sounds/bell.wav door2.wav", 0, "", ""},
      {"tzk add game.tzk --dir assets/sounds --prefix more --output more.tzk", 0, "", ""},
      {"tzk rename game.tzk sounds/bell.wav sounds/ring.wav", 0, "", ""},
      {"tzk remove game.tzk sounds/ring.wav --backup removed.tzk", 0, "", ""},
      {"tzk which game.tzk 0x410", 0, "textures/walls/brick.tex\n", ""},
      {"tzk verify game.tzk", 0, "", "No problems found: game.tzk"},
      {"tzk verify game.tzk --json", 0,
       R"({"package":"game.tzk","problems":[],"counted":0})"
       "\n",
       ""},
      {"tzk --messages=stdout verify game.tzk", 0, "No problems found: game.tzk\n", ""},
      {"tzk recover game.tzk", 1, "", "Nothing to recover"},
      {"tzk lip text assets/speech/hello.lip", 0, "Hello there\n", ""},
      {"tzk lip speaker assets/speech/hello.lip \"Old Salt\"", 0, "", ""},
      {"tzk lip text game.tzk speech/hello.lip", 0, "Hello there\n", ""},
      {"tzk lip speaker game.tzk speech/hello.lip \"Old Salt\" --output salty.tzk", 0, "", ""},
  };
  std::string built;
  for (const Example& example : examples) {
    SCOPED_TRACE(example.line);
    // The command must start a README line and be followed by a space, as before a comment, or by
    // the line's end.
    EXPECT_TRUE(readme.find("\n" + example.line + " ") != std::string::npos ||
                readme.find("\n" + example.line + "\n") != std::string::npos)
        << "not in the README as it stands";
    std::vector<std::string> args = Words(example.line);
    args.erase(args.begin());  // "tzk"
    const RunResult run = RunProgram(TZK_PATH, args);
    EXPECT_EQ(run.exitCode, example.exitCode) << run.output << run.error;
    EXPECT_EQ(example.bytes ? run.bytes : run.output, example.output);
    if (!example.error.empty()) {
      EXPECT_NE(run.error.find(example.error), std::string::npos) << run.error;
    }
    // Kept for the comparison after the loop, as later rows edit game.tzk in place. It is found by
    // its text: if the build row is reworded, this must follow, or `built` stays empty and that
    // comparison fails.
    if (example.line == "tzk build game.tzk assets") built = ReadFile("game.tzk");
  }
  // What the comments say of the files.
  // Restored, then a resource added, renamed and removed: byte for byte as built.
  EXPECT_EQ(ReadFile("game.tzk"), built);
  EXPECT_TRUE(fs::is_regular_file("out/textures/walls/brick.tex"));
  // --flat drops the folders, so the sound lies directly in out, beside the tree that the full
  // extraction wrote.
  EXPECT_EQ(ReadFile("out/door.wav"), ReadFile("assets/sounds/door.wav"));
  EXPECT_EQ(ReadFile("level.orig"), ReadFile("assets/level.cfg"));
  EXPECT_TRUE(fs::is_regular_file("patched.tzk"));
  EXPECT_EQ(RunProgram(TZK_PATH, {"list", "lean.tzk"}).output,
            "level.cfg\nreadme.txt\nsounds/door.wav\ntextures/empty.tex\ntextures/walls/"
            "brick.tex\n");
  // The pattern takes both textures and the exclude drops empty.tex, so this one file must be all
  // that is there.
  EXPECT_EQ(TreeContents("tex"),
            (std::vector<std::pair<std::string, std::string>>{
                {"textures/walls/brick.tex", ReadFile("assets/textures/walls/brick.tex")}}));
  // Added resources come last in the list, here under the name that --prefix gave them.
  EXPECT_EQ(Lines(RunProgram(TZK_PATH, {"list", "more.tzk"}).output).back(), "more/door.wav");
  // The backup of a removal holds the removed resource, under the name it had after the rename.
  EXPECT_EQ(RunProgram(TZK_PATH, {"list", "removed.tzk"}).output, "sounds/ring.wav\n");
  EXPECT_EQ(RunProgram(TZK_PATH, {"lip", "speaker", "assets/speech/hello.lip"}).output,
            "Old Salt\n");
  EXPECT_EQ(RunProgram(TZK_PATH, {"lip", "speaker", "salty.tzk", "speech/hello.lip"}).output,
            "Old Salt\n");
}

}  // namespace
}  // namespace tzk::test
