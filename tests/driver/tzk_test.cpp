// tzk as a user runs it, on a copy of a real directory tree: output, files and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <set>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tzk::test {
namespace {

using Tree = std::vector<std::pair<std::string, std::string>>;

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

// A directory of system headers copied to `to`, so that the test does not depend on the machine's
// files changing under it. Of names that differ only in case, only the first is copied, so that
// the copy is the same tree on file systems that ignore case. Under wine the machine's files are
// on another drive than the working directory.
Tree CopyRealTree(const fs::path& to) {
  std::error_code ignored;
  for (const char* candidate : {TZK_HOST_ROOT "/usr/include/linux", TZK_HOST_ROOT "/usr/include",
                                TZK_SOURCE_DIR "/package"}) {
    if (!fs::is_directory(candidate, ignored)) continue;
    std::set<std::string> seen;
    for (const auto& e : fs::recursive_directory_iterator(candidate)) {
      if (!e.is_regular_file()) continue;
      const std::string rel = fs::relative(e.path(), candidate).generic_string();
      std::string folded = rel;
      for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (seen.insert(folded).second) WriteFile(to / rel, ReadFile(e.path()));
    }
    break;
  }
  return TreeContents(to);
}

// The tree packed into "tree.tzk" by `tzk build`, checked as it goes.
Tree BuildRealTree() {
  const Tree tree = CopyRealTree("tree");
  EXPECT_GT(tree.size(), 10u);
  const RunResult run = Tzk({"build", "tree.tzk", "tree"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.error,
            "Starting package build...\n"
            "Package building completed! The package has a total number of " +
                std::to_string(tree.size()) + " resources.\n");
  // Standard error is a file here, not a terminal: no progress line; standard output is for data.
  EXPECT_EQ(run.output, "");
  return tree;
}

TEST(TzkTest, BuildListExtractAndVerifyARealTree) {
  ScratchDir scratch;
  const Tree tree = BuildRealTree();

  const RunResult list = Tzk({"list", "tree.tzk"});
  EXPECT_EQ(list.exitCode, 0);
  std::vector<std::string> names = Lines(list.output);
  std::sort(names.begin(), names.end());
  std::vector<std::string> files;
  for (const auto& file : tree) files.push_back(file.first);
  EXPECT_EQ(names, files);

  const RunResult longList = Tzk({"list", "tree.tzk", "--long"});
  EXPECT_EQ(longList.exitCode, 0);
  const std::vector<std::string> rows = Lines(longList.output);
  ASSERT_EQ(rows.size(), tree.size() + 1);
  const std::size_t bytes =
      std::accumulate(tree.begin(), tree.end(), std::size_t{0},
                      [](std::size_t sum, const auto& file) { return sum + file.second.size(); });
  EXPECT_EQ(rows.back(), "total " + std::to_string(tree.size()) + " resources, " +
                             std::to_string(bytes) + " bytes");
  EXPECT_EQ(rows.front(), "0\t" + std::to_string(fs::file_size("tree/" + Lines(list.output)[0])) +
                              "\t" + Lines(list.output)[0]);

  // The destination and the directory above it are created by the command.
  const RunResult extract = Tzk({"extract", "tree.tzk", "out/all"});
  EXPECT_EQ(extract.exitCode, 0);
  EXPECT_EQ(Lines(extract.error).size(), tree.size());
  EXPECT_EQ(extract.output, "");
  EXPECT_EQ(TreeContents("out/all"), tree);

  const RunResult verify = Tzk({"verify", "tree.tzk"});
  EXPECT_EQ(verify.exitCode, 0);
  EXPECT_EQ(verify.error, "No problems found: tree.tzk\n");

  const std::string whole = ReadFile("tree.tzk");
  WriteFile("cut.tzk", whole.substr(0, whole.size() - 1));
  const RunResult cut = Tzk({"verify", "cut.tzk"});
  EXPECT_EQ(cut.exitCode, 1);
  EXPECT_EQ(cut.error, "TZK: Warning: Not a valid or usable tzk file: cut.tzk\n");
}

TEST(TzkTest, ReplaceWithABackupThenRestoreGivesTheSameBytes) {
  ScratchDir scratch;
  BuildRealTree();
  const std::string before = ReadFile("tree.tzk");
  const std::string first = Lines(Tzk({"list", "tree.tzk"}).output).at(0);
  WriteFile("new.bin", std::string("new\0bytes\r\n", 11));

  const RunResult replace = Tzk({"replace", "tree.tzk", first, "new.bin", "--backup", "b.tzk"});
  EXPECT_EQ(replace.exitCode, 0) << replace.output;
  EXPECT_EQ(replace.output, "");
  EXPECT_EQ(Tzk({"extract", "tree.tzk", "check", first, "--first", "--as", "got.bin"}).exitCode, 0);
  EXPECT_EQ(ReadFile("check/got.bin"), ReadFile("new.bin"));
  EXPECT_EQ(Tzk({"verify", "b.tzk"}).exitCode, 0);

  const RunResult restore = Tzk({"restore", "tree.tzk", "b.tzk"});
  EXPECT_EQ(restore.exitCode, 0) << restore.output;
  EXPECT_TRUE(ReadFile("tree.tzk") == before);

  // To a target the package stays as it is; one unknown name and nothing is applied.
  EXPECT_EQ(Tzk({"replace", "tree.tzk", first, "new.bin", "--output", "t.tzk"}).exitCode, 0);
  EXPECT_TRUE(ReadFile("tree.tzk") == before);
  const RunResult unknown =
      Tzk({"replace", "tree.tzk", first, "new.bin", "no/such/name", "new.bin", "--backup", "u"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.error,
            "OstraneTzk: Warning: The file that needs to be replaced does not exist: "
            "no/such/name\n");
  EXPECT_TRUE(ReadFile("tree.tzk") == before);
  EXPECT_FALSE(fs::exists("u"));
}

// The state a rewrite in place leaves when it is cut short: the old package whole as "tmp.tzk",
// the new one partly written at its path.
TEST(TzkTest, RecoverAfterAnInterruptedRewrite) {
  ScratchDir scratch;
  BuildRealTree();
  const std::string before = ReadFile("tree.tzk");
  fs::rename("tree.tzk", "tmp.tzk");
  WriteFile("tree.tzk", before.substr(0, before.size() / 2));
  WriteFile("new.bin", "new");
  const std::string first = Lines(RunProgram(TZK_PATH, {"list", "tmp.tzk"}).output).at(0);

  // The tools rewrite beside the package: "tmp.tzk" stops none of their rewrites in place, and
  // none of them touches it.
  WriteFile("whole.tzk", RawPackage("abc", {{first, 0, 3}}));
  WriteFile("backup.tzk", RawPackage("xyz", {{first, 0, 3}}));
  for (const std::vector<std::string>& rewrite :
       {std::vector<std::string>{"replace", "whole.tzk", first, "new.bin"},
        std::vector<std::string>{"restore", "whole.tzk", "backup.tzk"}}) {
    SCOPED_TRACE(rewrite[0]);
    const RunResult done = Tzk(rewrite);
    EXPECT_EQ(done.exitCode, 0) << done.error;
    EXPECT_EQ(done.error, "");
  }
  EXPECT_TRUE(ReadFile("tmp.tzk") == before);

  // A whole package at the path is never replaced.
  const RunResult bothWhole = Tzk({"recover", "whole.tzk"});
  EXPECT_EQ(bothWhole.exitCode, 1);
  EXPECT_EQ(bothWhole.error,
            "TZK: The package and tmp.tzk are both whole, nothing was changed: whole.tzk\n");

  const RunResult recover = Tzk({"recover", "tree.tzk"});
  EXPECT_EQ(recover.exitCode, 0) << recover.output;
  EXPECT_EQ(recover.error, "Recovered the package from tmp.tzk: tree.tzk\n");
  EXPECT_TRUE(ReadFile("tree.tzk") == before);
  EXPECT_FALSE(fs::exists("tmp.tzk"));
  EXPECT_EQ(Tzk({"replace", "tree.tzk", first, "new.bin"}).exitCode, 0);

  const RunResult nothing = Tzk({"recover", "tree.tzk"});
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_EQ(nothing.error, "TZK: Nothing to recover, there is no temporary file: tmp.tzk\n");
}

#ifndef _WIN32
// Where a file cannot be moved over one that is open, a rewrite moves the old package aside beside
// it first; cut short right then, it leaves nothing at the path and the original beside it.
// Opening the package says so, and tzk recover puts it back.
TEST(TzkTest, RecoverPutsBackTheOriginalARewriteLeftBesideThePackage) {
  ScratchDir scratch;
  BuildRealTree();
  const std::string before = ReadFile("tree.tzk");
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  int status = 0;
  waitpid(ended, &status, 0);
  const std::string old = "tree.tzk.old" + std::to_string(ended) + "-0123abcd";
  fs::rename("tree.tzk", old);

  const RunResult list = Tzk({"list", "tree.tzk"});
  EXPECT_EQ(list.exitCode, 1);
  EXPECT_EQ(Lines(list.error).back(),
            "tzk: an interrupted rewrite left the original of tree.tzk "
            "beside it as " +
                old + "; run: tzk recover tree.tzk");
  const RunResult recover = Tzk({"recover", "tree.tzk"});
  EXPECT_EQ(recover.exitCode, 0) << recover.error;
  EXPECT_EQ(recover.error,
            "Put back the original that an interrupted rewrite had moved beside it: tree.tzk\n");
  EXPECT_TRUE(ReadFile("tree.tzk") == before);
  EXPECT_FALSE(fs::exists(old));
}
#endif

// Every command that writes a file anew over another keeps that file's mode; a backup or target
// it creates where none was takes the package's mode, less the process's mask.
TEST(TzkTest, FilesWrittenOverOthersKeepTheirMode) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no permission bits";
#else
  ScratchDir scratch;
  ScopedUmask umask(022);
  WriteFile("tree/a.bin", "aaaa");
  WriteFile("tree/sub/b.bin", "bbbbbb");
  WriteFile("new.bin", "new");
  fs::copy_file(TZK_SOURCE_DIR "/examples/assets/speech/hello.lip", "hello.lip");
  WriteFile("t.tzk", "an earlier target");
  WriteFile("out/a.bin", "an earlier extraction");
  ASSERT_EQ(Tzk({"build", "p.tzk", "tree"}).exitCode, 0);

  struct Case {
    std::vector<std::string> args;
    std::string file;  // given `mode` before the command runs
    unsigned mode;
  };
  const Case cases[] = {
      {{"build", "p.tzk", "tree"}, "p.tzk", 0600},
      {{"replace", "p.tzk", "a.bin", "new.bin", "--backup", "b.tzk"}, "p.tzk", 0640},
      {{"restore", "p.tzk", "b.tzk"}, "p.tzk", 0600},
      {{"replace", "p.tzk", "a.bin", "new.bin", "--output", "t.tzk"}, "t.tzk", 0600},
      {{"extract", "p.tzk", "out", "a.bin"}, "out/a.bin", 0640},
      {{"lip", "text", "hello.lip", "Fair winds"}, "hello.lip", 0600},
      {{"lip", "speaker", "hello.lip", "Old Salt"}, "hello.lip", 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    SetPermissionBits(c.file, c.mode);
    const RunResult run = Tzk(c.args);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(PermissionBits(c.file), c.mode);
  }
  EXPECT_EQ(ReadFile("t.tzk").substr(0, 3), "new");
  EXPECT_EQ(ReadFile("out/a.bin"), "aaaa");

  // A backup or target made where none stood is no more open to others than the package whose
  // bytes it holds, and no more than the process's mask allows.
  for (const unsigned mode : {0600u, 0640u, 0666u}) {
    SCOPED_TRACE(mode);
    fs::remove("b2.tzk");
    fs::remove("t2.tzk");
    SetPermissionBits("p.tzk", mode);
    ASSERT_EQ(
        Tzk({"replace", "p.tzk", "a.bin", "new.bin", "--output", "t2.tzk", "--backup", "b2.tzk"})
            .exitCode,
        0);
    EXPECT_EQ(PermissionBits("t2.tzk"), mode & 0644u);
    EXPECT_EQ(PermissionBits("b2.tzk"), mode & 0644u);
  }
#endif
}

TEST(TzkTest, ExtractFailsWhenAnyMatchIsNotExtracted) {
  ScratchDir scratch;
  WriteFile("p.tzk", RawPackage("aaaaabbb", {{"sub/a", 0, 5}, {"../b", 5, 3}}));
  const RunResult run = Tzk({"extract", "p.tzk", "out"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(
      run.error,
      "Extracting: sub/a\nExtracting: ../b\nTZK: Unsafe resource name, not extracted: ../b\n");
  EXPECT_EQ(ReadFile("out/sub/a"), "aaaaa");

  struct Case {
    std::vector<std::string> args;
    std::string file;
  };
  for (const Case& c :
       std::vector<Case>{{{"extract", "p.tzk", "flat", "A", "--flat"}, "flat/a"},
                         {{"extract", "p.tzk", "as", "sub", "--as", "x.bin"}, "as/x.bin"},
                         {{"extract", "p.tzk", "first", "--first"}, "first/sub/a"}}) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Tzk(c.args).exitCode, 0);
    EXPECT_EQ(ReadFile(c.file), "aaaaa");
  }
  EXPECT_EQ(Tzk({"extract", "missing.tzk", "out"}).exitCode, 1);
}

// The habit of tar, the archive's names first: a DESTDIR that does not exist and names a
// resource, or a glob that matches one, is refused with the command meant, and nothing is made.
TEST(TzkTest, ExtractRefusesADestinationThatNamesAResource) {
  ScratchDir scratch;
  WriteFile("p.tzk", RawPackage("aaaaabbb", {{"sub/a", 0, 5}, {"b.wav", 5, 3}}));
  const std::string refused =
      "tzk: DESTDIR does not exist and selects resources as a PATTERN would, nothing was "
      "extracted: ";
  const std::string meant = "tzk: DESTDIR comes before the PATTERNs; to extract here, run: ";
  struct Case {
    std::vector<std::string> args;
    std::string command;  // the one meant
  };
  const Case cases[] = {
      {{"extract", "p.tzk", "sub/a"}, "tzk extract p.tzk . sub/a"},
      {{"extract", "p.tzk", "SUB/A", "b.wav", "--flat"}, "tzk extract p.tzk . SUB/A b.wav --flat"},
      {{"extract", "p.tzk", "*.wav", "--exclude", "old stuff/**", "-j", "2", "--keep"},
       "tzk extract p.tzk . '*.wav' --exclude 'old stuff/**' --keep -j 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const RunResult run = Tzk(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "");
#ifndef _WIN32
    EXPECT_EQ(run.error, refused + c.args[2] + "\n" + meant + c.command + "\n");
#else
    EXPECT_EQ(Lines(run.error).at(0), refused + c.args[2]);
#endif
    EXPECT_EQ(TreeContents("."), (Tree{{"p.tzk", ReadFile("p.tzk")}}));
  }
  // One that names nothing is a new directory; one that exists is the directory it is.
  EXPECT_EQ(Tzk({"extract", "p.tzk", "sub/b", "--first", "-q"}).exitCode, 0);
  EXPECT_EQ(ReadFile("sub/b/sub/a"), "aaaaa");
  fs::create_directories("b.wav");
  EXPECT_EQ(Tzk({"extract", "p.tzk", "b.wav", "sub/a", "-q"}).exitCode, 0);
  EXPECT_EQ(ReadFile("b.wav/sub/a"), "aaaaa");
}

// A DESTDIR that is a file fails once, up front, with nothing extracted.
TEST(TzkTest, ExtractIntoAFileFailsOnce) {
  ScratchDir scratch;
  WriteFile("p.tzk", RawPackage("aaaaabbb", {{"sub/a", 0, 5}, {"b", 5, 3}}));
  WriteFile("file", "mine");
  const RunResult run = Tzk({"extract", "p.tzk", "file"});
  EXPECT_EQ(run.exitCode, 1);
  const std::vector<std::string> lines = Lines(run.error);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "tzk: DESTDIR cannot be opened as a directory, nothing was extracted: file");
  EXPECT_LE(lines.size(), 2u) << run.error;  // and the system's reason
  EXPECT_EQ(ReadFile("file"), "mine");
}

// --keep leaves what stands where a resource goes, counts it in one closing line and exits 0,
// the same on one thread and several.
TEST(TzkTest, ExtractKeepLeavesExistingFilesAndCountsThem) {
  ScratchDir scratch;
  WriteFile("p.tzk", RawPackage("aaaaabbbc", {{"sub/a", 0, 5}, {"b", 5, 3}, {"c", 8, 1}}));
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all("out");
    WriteFile("out/sub/a", "mine");
    WriteFile("out/b", "also mine");
    const RunResult run = Tzk({"extract", "p.tzk", "out", "-k", "-j", jobs});
    EXPECT_EQ(run.exitCode, 0) << run.error;
    EXPECT_EQ(run.error,
              "Extracting: sub/a\nExtracting: b\nExtracting: c\ntzk: kept 2 existing files\n");
    EXPECT_EQ(TreeContents("out"), (Tree{{"b", "also mine"}, {"c", "c"}, {"sub/a", "mine"}}));
    const RunResult again = Tzk({"extract", "p.tzk", "out", "c", "--keep", "-q", "-j", jobs});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.error, "tzk: kept 1 existing file\n");
  }
}

TEST(TzkTest, WhichNamesTheResourceAtAnOffset) {
  ScratchDir scratch;
  WriteFile("p.tzk", RawPackage("aaaaabbbbbbb", {{"a", 0, 5}, {"sub/b", 5, 7}}));
  struct Case {
    const char* offset;
    int exitCode;
    std::string output;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"4", 0, "a\n", ""},
           {"5", 0, "sub/b\n", ""},
           {"0xB", 0, "sub/b\n", ""},
           {"0X0a", 0, "sub/b\n", ""},
           {"12", 1, "", "tzk: No resource covers offset: 12\n"},
           {"2147483647", 1, "", "tzk: No resource covers offset: 2147483647\n"},
       }) {
    SCOPED_TRACE(c.offset);
    const RunResult run = Tzk({"which", "p.tzk", c.offset});
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.error, c.error);
  }
}

TEST(TzkTest, LipTextAndSpeakerReadBackWhatTheySet) {
  ScratchDir scratch;
  fs::copy_file(TZK_SOURCE_DIR "/examples/assets/speech/hello.lip", "hello.lip");
  EXPECT_EQ(Tzk({"lip", "text", "hello.lip"}).output, "Hello there\n");
  EXPECT_EQ(Tzk({"lip", "speaker", "hello.lip"}).output, "Harbour Master\n");

  EXPECT_EQ(Tzk({"lip", "text", "hello.lip", "Fair winds"}).exitCode, 0);
  EXPECT_EQ(Tzk({"lip", "speaker", "hello.lip", "Old Salt"}).exitCode, 0);
  const RunResult text = Tzk({"lip", "text", "hello.lip"});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_EQ(text.output, "Fair winds\n");
  EXPECT_EQ(Tzk({"lip", "speaker", "hello.lip"}).output, "Old Salt\n");
  // The phrase line took the text too, widened to UTF-16LE.
  EXPECT_NE(ReadFile("hello.lip").find(std::string("PHRASE unicode 20 F\0a\0i\0r\0", 26)),
            std::string::npos);

  const RunResult missing = Tzk({"lip", "speaker", "none.lip"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.output, "");
  EXPECT_EQ(Lines(missing.error).at(0), "LIP: Error opening file: none.lip");
}

TEST(TzkTest, UsageErrorsExitTwoAndDoNothing) {
  ScratchDir scratch;
  WriteFile("p.tzk", RawPackage("abc", {{"a", 0, 3}}));
  const std::string package = ReadFile("p.tzk");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"bogus"},
      {"--bogus"},
      {"build"},
      {"build", "new.tzk"},
      {"build", "new.tzk", "dir", "extra"},
      {"build", "new.tzk", "dir", "--exclude"},
      {"list"},
      {"list", "p.tzk", "--exclude"},
      {"list", "p.tzk", "--bogus"},
      {"list", "p.tzk", "--human"},
      {"list", "p.tzk", "--json", "--long"},
      {"list", "p.tzk", "--json", "--raw"},
      {"extract", "p.tzk"},
      {"extract", "p.tzk", "out", "a", "--exclude"},
      {"extract", "p.tzk", "out", "--as"},
      {"cat"},
      {"cat", "p.tzk"},
      {"cat", "p.tzk", "a", "--bogus"},
      {"replace", "p.tzk"},
      {"replace", "p.tzk", "a"},
      {"replace", "p.tzk", "a", "p.tzk", "b"},
      {"replace", "p.tzk", "a", "p.tzk", "--backup"},
      {"restore", "p.tzk"},
      {"restore", "p.tzk", "b.tzk", "extra"},
      {"which", "p.tzk"},
      {"which", "p.tzk", "12x"},
      {"which", "p.tzk", "0x"},
      {"which", "p.tzk", "2147483648"},
      {"verify"},
      {"verify", "p.tzk", "extra"},
      {"diff", "p.tzk"},
      {"diff", "p.tzk", "p.tzk", "extra"},
      {"diff", "p.tzk", "p.tzk", "--json", "--raw"},
      {"recover"},
      {"recover", "p.tzk", "extra"},
      {"lip"},
      {"lip", "bogus"},
      {"lip", "text"},
      {"lip", "text", "x.lip", "text", "extra"},
      {"lip", "speaker"},
      {"lip", "speaker", "x.lip", "name", "extra"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult run = Tzk(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.error, "");
  }
  EXPECT_EQ(TreeContents("."), (Tree{{"p.tzk", package}}));
}

// A word that names no command, or an option the level before the commands does not know, is
// said as such, with the usage line of that level; without a command the help of the level is
// printed.
TEST(TzkTest, UsageErrorsSayWhichWordIsWrong) {
  ScratchDir scratch;
  struct Case {
    std::vector<std::string> args;
    std::string first;  // the first line on standard error
    std::string usage;  // a line the usage that follows holds
  };
  const Case cases[] = {
      {{},
       "Builds, lists, extracts, replaces and restores tzk packages; edits lip files.",
       "Usage: tzk [OPTIONS] SUBCOMMAND"},
      {{"foo"}, "tzk: unknown command 'foo'", "Usage: tzk [OPTIONS] SUBCOMMAND"},
      {{"-v"}, "tzk: unknown option '-v'", "Usage: tzk [OPTIONS] SUBCOMMAND"},
      {{"--messages=stdout"},
       "Builds, lists, extracts, replaces and restores tzk packages; "
       "edits lip files.",
       "Usage: tzk [OPTIONS] SUBCOMMAND"},
      {{"help", "foo"}, "tzk: unknown command 'foo'", "Usage: tzk [OPTIONS] SUBCOMMAND"},
      {{"lip"}, "Read or set a text field of a lip file", "Usage: tzk lip [OPTIONS] SUBCOMMAND"},
      {{"lip", "foo"}, "tzk: unknown command 'lip foo'", "Usage: tzk lip [OPTIONS] SUBCOMMAND"},
      {{"lip", "--bogus", "text"},
       "tzk: unknown option '--bogus'",
       "Usage: tzk lip [OPTIONS] SUBCOMMAND"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = Tzk(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "");
    const std::vector<std::string> lines = Lines(run.error);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.first);
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.usage), lines.end()) << run.error;
  }
}

TEST(TzkTest, HelpForTheToolAndEachCommandAndTheVersion) {
  ScratchDir scratch;
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"build", "--help"},
                                             {"list", "--help"},
                                             {"extract", "--help"},
                                             {"cat", "--help"},
                                             {"replace", "--help"},
                                             {"restore", "--help"},
                                             {"add", "--help"},
                                             {"remove", "--help"},
                                             {"rename", "--help"},
                                             {"which", "--help"},
                                             {"verify", "--help"},
                                             {"diff", "--help"},
                                             {"recover", "--help"},
                                             {"lip", "--help"},
                                             {"lip", "text", "--help"},
                                             {"lip", "speaker", "--help"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult run = Tzk(args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("Usage:"), std::string::npos) << run.output;
  }
  // "help [COMMAND]" is --help of the command; every argument and option is described.
  for (const std::vector<std::string>& command :
       std::vector<std::vector<std::string>>{{},
                                             {"build"},
                                             {"list"},
                                             {"extract"},
                                             {"replace"},
                                             {"add"},
                                             {"remove"},
                                             {"rename"},
                                             {"verify"},
                                             {"diff"},
                                             {"lip"},
                                             {"lip", "text"}}) {
    SCOPED_TRACE(testing::PrintToString(command));
    std::vector<std::string> help = {"help"};
    help.insert(help.end(), command.begin(), command.end());
    std::vector<std::string> dashed = command;
    dashed.push_back("--help");
    const RunResult run = Tzk(help);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, Tzk(dashed).output);
    // Each row of the Positionals and Options sections reaches past the column of names.
    bool inRows = false;
    for (const std::string& line : Lines(run.output)) {
      if (line == "Positionals:" || line == "Options:") {
        inRows = true;
      } else if (line.empty()) {
        inRows = false;
      } else if (inRows) {
        EXPECT_GT(line.size(), 30u) << line;
      }
    }
  }
  const std::string replace = Tzk({"replace", "--help"}).output;
  EXPECT_NE(replace.find("Usage: tzk replace [OPTIONS] PACKAGE NAME FILE [NAME FILE ...]\n"),
            std::string::npos)
      << replace;
  const std::string tool = Tzk({"--help"}).output;
  EXPECT_NE(tool.find("Exit status: 0 when all went well"), std::string::npos);
  EXPECT_NE(tool.find("Examples:\n  tzk build game.tzk assets"), std::string::npos) << tool;

  const RunResult version = Tzk({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output, "tzk " + std::string(TZK_VERSION_TEXT) + "\n");
}

// A package or lip file the user marked read-only is refused by every rewrite in place, with one
// line, and nothing is touched; writing a patched copy elsewhere is still allowed.
TEST(TzkTest, ReadOnlyFilesAreNotRewrittenInPlace) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "alpha");
  WriteFile("new.txt", "ALPHA");
  WriteFile("hello.lip", ReadFile(TZK_SOURCE_DIR "/examples/assets/speech/hello.lip"));
  ASSERT_EQ(Tzk({"build", "game.tzk", "data"}).exitCode, 0);
  ASSERT_EQ(
      Tzk({"replace", "game.tzk", "a.txt", "new.txt", "--output", "o.tzk", "--backup", "undo.tzk"})
          .exitCode,
      0);
  const std::string package = ReadFile("game.tzk");
  const std::string lip = ReadFile("hello.lip");
  fs::permissions("game.tzk",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  fs::permissions("hello.lip",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  const Case cases[] = {
      {{"replace", "game.tzk", "a.txt", "new.txt"},
       "TZK: The package file is read-only, nothing was changed: game.tzk"},
      {{"restore", "game.tzk", "undo.tzk"},
       "TZK: The package file is read-only, nothing was changed: game.tzk"},
      {{"lip", "text", "hello.lip", "Ahoy"},
       "LIP: The lip file is read-only, lip file not changed: hello.lip"},
      {{"lip", "speaker", "hello.lip", "Old Salt"},
       "LIP: The lip file is read-only, lip file not changed: hello.lip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const RunResult run = Tzk(c.args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(Lines(run.error).at(0), c.line);
  }
  EXPECT_EQ(ReadFile("game.tzk"), package);
  EXPECT_EQ(ReadFile("hello.lip"), lip);
  EXPECT_FALSE(fs::exists("tmp.tzk"));
  EXPECT_FALSE(fs::exists("liptmp.lip"));
  EXPECT_EQ(Tzk({"replace", "game.tzk", "a.txt", "new.txt", "--output", "p.tzk"}).exitCode, 0);
  for (const char* path : {"game.tzk", "hello.lip"}) {
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  }
}

}  // namespace
}  // namespace tzk::test
