// tzk's manners as scripts meet them: which stream each line goes to, the system's reason for a
// failure, names and texts shown whole and harmless, extraction that finds nothing.
#include <gtest/gtest.h>

#include <algorithm>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

// A package and a lip file for every command to work on, and a backup for restore.
void WriteFixture() {
  WriteFile("data/a.txt", "alpha");
  WriteFile("data/sub/b.txt", "beta");
  WriteFile("new.txt", "ALPHA");
  WriteFile("hello.lip", ReadFile(TZK_SOURCE_DIR "/examples/assets/speech/hello.lip"));
  ASSERT_EQ(Tzk({"build", "game.tzk", "data"}).exitCode, 0);
  ASSERT_EQ(
      Tzk({"replace", "game.tzk", "a.txt", "new.txt", "--output", "o.tzk", "--backup", "undo.tzk"})
          .exitCode,
      0);
}

// Standard output holds data alone, whatever the command says; --messages=stdout puts the
// library's lines back where tzkbuilder prints them, and tzk's own lines stay on standard error.
TEST(MannersTest, StandardOutputHoldsOnlyData) {
  ScratchDir scratch;
  WriteFixture();
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string output;      // data
    std::string firstError;  // the first line on standard error ("" for none)
  };
  const Case cases[] = {
      {{"build", "p.tzk", "data"}, 0, "", "Starting package build..."},
      {{"list", "p.tzk"}, 0, "a.txt\nsub/b.txt\n", ""},
      {{"extract", "p.tzk", "out"}, 0, "", "Extracting: a.txt"},
      {{"replace", "p.tzk", "a.txt", "new.txt"}, 0, "", ""},
      {{"replace", "p.tzk", "nope", "new.txt"},
       1,
       "",
       "OstraneTzk: Warning: The file that needs to be replaced does not exist: nope"},
      {{"restore", "p.tzk", "undo.tzk"}, 0, "", ""},
      {{"which", "p.tzk", "5"}, 0, "sub/b.txt\n", ""},
      {{"which", "p.tzk", "99"}, 1, "", "tzk: No resource covers offset: 99"},
      {{"verify", "p.tzk"}, 0, "", "No problems found: p.tzk"},
      {{"recover", "p.tzk"}, 1, "", "TZK: Nothing to recover, there is no temporary file: tmp.tzk"},
      {{"lip", "text", "hello.lip"}, 0, "Hello there\n", ""},
      {{"lip", "speaker", "missing.lip"}, 1, "", "LIP: Error opening file: missing.lip"},
      {{"list", "missing.tzk"}, 1, "", "TZK: Error opening file: missing.tzk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = Tzk(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.output, c.output);
    const std::vector<std::string> errors = Lines(run.error);
    EXPECT_EQ(errors.empty() ? "" : errors[0], c.firstError) << run.error;

    // The library's lines to standard output, tzk's own ("tzk: ...") still to standard error.
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, "--messages=stdout");
    const RunResult moved = Tzk(args);
    EXPECT_EQ(moved.exitCode, c.exitCode);
    std::string library, own;
    for (const std::string& line : errors) {
      (line.rfind("tzk: ", 0) == 0 ? own : library) += line + "\n";
    }
    EXPECT_EQ(moved.output, c.output + library);
    EXPECT_EQ(moved.error, own);
  }
  EXPECT_EQ(Tzk({"list", "p.tzk", "--messages", "bogus"}).exitCode, 2);
}

// What the system said of a call that failed follows the library's line, by the file it concerns.
TEST(MannersTest, TheSystemsReasonFollowsAFailure) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "alpha");
  const RunResult missing = Tzk({"extract", "missing.tzk", "out"});
  EXPECT_EQ(missing.exitCode, 1);
  const std::vector<std::string> lines = Lines(missing.error);
  ASSERT_EQ(lines.size(), 2u) << missing.error;
  EXPECT_EQ(lines[0], "TZK: Error opening file: missing.tzk");
  // The system's own words, whatever they are here.
  EXPECT_EQ(lines[1].rfind("tzk: missing.tzk: ", 0), 0u) << lines[1];
  EXPECT_GT(lines[1].size(), std::string("tzk: missing.tzk: ").size());
  // A refusal the library's line says all of has no second line.
  WriteFile("p.tzk", RawPackage("abc", {{"../a", 0, 3}}));
  EXPECT_EQ(Lines(Tzk({"extract", "p.tzk", "out"}).error),
            (std::vector<std::string>{"Extracting: ../a",
                                      "TZK: Unsafe resource name, not extracted: ../a"}));
}

#ifndef _WIN32
// Runs tzk as a user whom permission bits stop: this process's when it is not root's, else
// user 4242 through setpriv; nullopt when neither can be done.
std::optional<RunResult> TzkAsAUser(const std::vector<std::string>& args) {
  if (::geteuid() != 0) return Tzk(args);
  if (!fs::exists("/usr/bin/setpriv")) return std::nullopt;
  std::vector<std::string> all = {"--reuid=4242", "--regid=4242", "--clear-groups", TZK_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram("/usr/bin/setpriv", all);
}
#endif

// A rewrite in place writes beside the package: a working directory the user cannot write to is
// no concern of it, and one the package is in that the user cannot write to fails with the
// system's reason and the one hint that is certain.
TEST(MannersTest, APermissionFailureSaysWhyAsAUser) {
#ifdef _WIN32
  GTEST_SKIP() << "permission bits do not stop a Windows user";
#else
  ScratchDir scratch;
  WriteFixture();
  const std::string package = ReadFile("game.tzk");
  fs::create_directory("pkgs");
  fs::copy_file("game.tzk", "pkgs/game.tzk");
  SetPermissionBits("pkgs", 0777);
  SetPermissionBits("pkgs/game.tzk", 0666);
  SetPermissionBits("game.tzk", 0666);
  SetPermissionBits("new.txt", 0644);
  SetPermissionBits(".", 0555);
  const std::optional<RunResult> fromReadOnly =
      TzkAsAUser({"replace", "pkgs/game.tzk", "a.txt", "new.txt"});
  const std::optional<RunResult> run = TzkAsAUser({"replace", "game.tzk", "a.txt", "new.txt"});
  SetPermissionBits(".", 0755);
  if (!run) GTEST_SKIP() << "run as root, and no way to run as another user";
  EXPECT_EQ(fromReadOnly->exitCode, 0) << fromReadOnly->error;
  EXPECT_NE(ReadFile("pkgs/game.tzk"), package);
  EXPECT_EQ(run->exitCode, 1);
  EXPECT_EQ(run->output, "");
  EXPECT_EQ(Lines(run->error),
            (std::vector<std::string>{
                "TZK: Error opening target package file: game.tzk",
                "tzk: game.tzk: Permission denied (the directory game.tzk is in is not "
                "writable)"}));
  EXPECT_EQ(ReadFile("game.tzk"), package);
#endif
}

// Names and texts from files are shown with each control byte as \xNN, a zero byte too, and
// whole; list --raw and lip text --raw give the bytes as they are.
TEST(MannersTest, NamesAndTextsAreShownWholeAndHarmless) {
  ScratchDir scratch;
  const std::string nul("ok.txt\0../../evil", 17);
  WriteFile("p.tzk", RawPackage("abcdefgh", {{nul, 0, 4}, {"red\x1b[31m\nx", 4, 4}}));
  WriteFile("hello.lip", ReadFile(TZK_SOURCE_DIR "/examples/assets/speech/hello.lip"));
  ASSERT_EQ(Tzk({"lip", "text", "hello.lip", "\x1b[2Jcleared"}).exitCode, 0);
  ASSERT_EQ(Tzk({"lip", "speaker", "hello.lip", "Old\tSalt"}).exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    std::string output;
  };
  const Case cases[] = {
      {{"which", "p.tzk", "0"}, "ok.txt\\x00../../evil\n"},
      {{"which", "p.tzk", "5"}, "red\\x1B[31m\\x0Ax\n"},
      {{"list", "p.tzk"}, "ok.txt\\x00../../evil\nred\\x1B[31m\\x0Ax\n"},
      {{"list", "p.tzk", "--raw"}, nul + "\nred\x1b[31m\nx\n"},
      {{"lip", "text", "hello.lip"}, "\\x1B[2Jcleared\n"},
      {{"lip", "text", "hello.lip", "--raw"}, "\x1b[2Jcleared\n"},
      {{"lip", "speaker", "hello.lip"}, "Old\\x09Salt\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = Tzk(c.args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, c.output);
  }
  // The line tzk says before each resource shows the name whole.
  const RunResult extract = Tzk({"extract", "p.tzk", "out", "ok.txt"});
  EXPECT_EQ(Lines(extract.error).at(0), "Extracting: ok.txt\\x00../../evil");
}

// A pattern that matches nothing is an error, and DESTDIR is made only for something to go in it.
// A later match that lands on a file this run wrote is warned of, once for each, and wins.
TEST(MannersTest, ExtractionSaysWhatItCouldNotDo) {
  ScratchDir scratch;
  WriteFile("p.tzk", RawPackage("aaaabbbbcccc", {{"one/x", 0, 4}, {"two/x", 4, 4}, {"y", 8, 4}}));
  WriteFile("empty.tzk", RawPackage("", {}));
  const RunResult none = Tzk({"extract", "p.tzk", "out/deep", "zzz"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.output, "");
  EXPECT_EQ(none.error, "tzk: no resource matches: zzz\n");
  EXPECT_FALSE(fs::exists("out"));
  EXPECT_EQ(Tzk({"extract", "empty.tzk", "out"}).exitCode, 0);
  EXPECT_FALSE(fs::exists("out"));

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> overwritten;  // the files warned about, in order
    std::string file;
    std::string contents;
  };
  const Case cases[] = {
      {{"extract", "p.tzk", "flat", "x", "--flat"}, {"flat/x"}, "flat/x", "bbbb"},
      {{"extract", "p.tzk", "as", "--as", "z"}, {"as/z", "as/z"}, "as/z", "cccc"},
      {{"extract", "p.tzk", "tree"}, {}, "tree/two/x", "bbbb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = Tzk(c.args);
    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> warned;
    for (const std::string& line : Lines(run.error)) {
      const std::string prefix = "TZK: Warning: Writes over a file this extraction wrote before: ";
      if (line.rfind(prefix, 0) != 0) continue;
      std::string path = line.substr(prefix.size());
      std::replace(path.begin(), path.end(), '\\', '/');  // as Windows joins it
      warned.push_back(path);
    }
    EXPECT_EQ(warned, c.overwritten) << run.error;
    EXPECT_EQ(ReadFile(c.file), c.contents);
  }
}

// A backup of other resources restores nothing, which the library takes for done: tzk says so
// and fails, and the package is as it was, never written anew: its dead bytes are there and its
// hard link is still one file with it.
TEST(MannersTest, RestoreFromABackupThatNamesNothingFails) {
  ScratchDir scratch;
  WriteFile("p.tzk", RawPackage("aaaa----", {{"a", 0, 4}}));
  fs::create_hard_link("p.tzk", "linked.tzk");
  WriteFile("other.tzk", RawPackage("bbbb", {{"b", 0, 4}}));
  WriteFile("mine.tzk", RawPackage("AAAA", {{"b", 0, 4}, {"a", 0, 4}}));
  const std::string before = ReadFile("p.tzk");
  const RunResult run = Tzk({"restore", "p.tzk", "other.tzk"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(run.error, "tzk: the backup names no resource of p.tzk; nothing was restored\n");
  EXPECT_EQ(ReadFile("p.tzk"), before);
  EXPECT_TRUE(fs::equivalent("p.tzk", "linked.tzk"));
  // One name of the package is enough for it to be restored; the name it no longer has is told
  // of, and fails the command.
  const RunResult some = Tzk({"restore", "p.tzk", "mine.tzk"});
  EXPECT_EQ(some.exitCode, 1) << some.error;
  EXPECT_EQ(some.error, "tzk: not in p.tzk, so not restored: b\n");
  EXPECT_EQ(Lines(Tzk({"extract", "p.tzk", "out"}).error).size(), 1u);
  EXPECT_EQ(ReadFile("out/a"), "AAAA");
}

// -q keeps the lines of a run that went well to itself, -v tells of each resource and its size;
// warnings and errors stay either way.
TEST(MannersTest, QuietAndVerbose) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "alpha");
  WriteFile("data/sub/b.txt", "beta");
  WriteFile("p.tzk", RawPackage("aaaabbb", {{"a", 0, 4}, {"../b", 4, 3}}));
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> lines;  // standard error
  };
  const std::string unsafe = "TZK: Unsafe resource name, not extracted: ../b";
  const std::string built =
      "Package building completed! The package has a total number of 2 resources.";
  const Case cases[] = {
      {{"build", "q.tzk", "data", "-q"}, 0, {}},
      {{"build", "q.tzk", "data", "--verbose"},
       0,
       {"Starting package build...", "Packed: a.txt (5 bytes)", "Packed: sub/b.txt (4 bytes)",
        built}},
      {{"extract", "p.tzk", "out", "--quiet"}, 1, {unsafe}},
      {{"extract", "p.tzk", "out", "-v"},
       1,
       {"Extracting: a (4 bytes)", "Extracting: ../b (3 bytes)", unsafe}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = Tzk(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(Lines(run.error), c.lines);
  }
  EXPECT_EQ(Tzk({"extract", "p.tzk", "out", "-q", "-v"}).exitCode, 2);
  EXPECT_EQ(Tzk({"list", "p.tzk", "-v"}).exitCode, 2);
}

}  // namespace
}  // namespace tzk::test
