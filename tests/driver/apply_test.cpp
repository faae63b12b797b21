// tzk apply as a user runs it: a mod, a package or loose files, over a base and tzk restore taking
// it off byte for byte, the mod's other names told of or added with the tzk remove that takes them
// out again (run by the shell as printed), the bad inputs refused in one line before anything is
// written, a backup another user laid a link for, and that user's link among loose files.
#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include <string>
#include <system_error>
#include <vector>

#include "tests/support/opened.h"
#include "tests/support/raw_package.h"
#include "tests/support/support.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tzk::test {
namespace {

// a (100 bytes, so that a patch leaves fewer dead bytes than live data), b (7), c (2).
const std::string kA(100, 'a');
const std::string kBase =
    RawPackage(kA + "bbbbbbbcc", {{"a", 0, 100}, {"b", 100, 7}, {"c", 107, 2}});
// b and c, and d, which the base does not have.
const std::string kMod = RawPackage("BBBCCCdd", {{"b", 0, 3}, {"c", 3, 3}, {"d", 6, 2}});

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

// The mod as a package, "mod.tzk", and as loose files, "moddir".
void Fresh() {
  std::error_code ignored;
  for (const char* path : {"undo.tzk", "out.tzk"}) fs::remove(path, ignored);
  WriteFile("base.tzk", kBase);
  WriteFile("mod.tzk", kMod);
  WriteFile("moddir/b", "BBB");
  WriteFile("moddir/c", "CCC");
  WriteFile("moddir/d", "dd");
}

TEST(ApplyTest, RestoreTakesTheModOffByteForByte) {
  struct Case {
    const char* mod;
    std::vector<std::string> options;
    const char* written;
  };
  const Case cases[] = {
      {"mod.tzk", {}, "base.tzk"},
      {"mod.tzk", {"--output", "out.tzk"}, "out.tzk"},
      {"mod.tzk", {"--patch"}, "base.tzk"},
      {"moddir", {}, "base.tzk"},
      {"moddir", {"--output", "out.tzk"}, "out.tzk"},
  };
  ScratchDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mod + testing::PrintToString(c.options));
    Fresh();
    std::vector<std::string> args = {"apply", "base.tzk", c.mod, "--backup", "undo.tzk"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult applied = Tzk(args);
    EXPECT_EQ(applied.exitCode, 0) << applied.error;
    EXPECT_EQ(applied.output, "");
    // The mod's own name is told of and left out.
    EXPECT_EQ(applied.error,
              std::string("tzk: not in ") + c.written + ", so left out (--add adds it): d\n");
    EXPECT_EQ(Contents(OpenOk(c.written)), "a=" + kA + " b=BBB c=CCC");
    if (c.options == std::vector<std::string>{"--patch"}) {
      // A patch writes after the end: every byte of the old data stays where it was.
      EXPECT_EQ(ReadFile("base.tzk").substr(0, 109), kBase.substr(0, 109));
    }
    EXPECT_TRUE(ReadFile("mod.tzk") == kMod);
    if (std::string(c.written) != "base.tzk") {
      EXPECT_TRUE(ReadFile("base.tzk") == kBase);
    }
    const RunResult restored = Tzk({"restore", c.written, "undo.tzk"});
    EXPECT_EQ(restored.exitCode, 0) << restored.error;
    EXPECT_TRUE(ReadFile(c.written) == kBase);
  }
}

#ifndef _WIN32

// Names the shell would read, in a base whose path it would read too: the printed line, run by
// the shell, removes exactly the names added and runs nothing else.
// A loose mod's file is left out only where the backup is written over it, and that is told of;
// a link to it at the backup's path is replaced, not written through, so the file is not left
// out, and the apply, which will not read a file it also names as written, refuses it.
TEST(ApplyTest, ALooseModsFileIsLeftOutOnlyWhereTheBackupWritesOverIt) {
  ScratchDir scratch;
  Fresh();
  RunResult run = Tzk({"apply", "base.tzk", "moddir", "--backup", "moddir/b"});
  EXPECT_EQ(run.exitCode, 0) << run.error;
  EXPECT_EQ(run.error,
            "tzk: the backup itself, so left out: moddir/b\n"
            "tzk: not in base.tzk, so left out (--add adds it): d\n");
  EXPECT_EQ(Contents(OpenOk("base.tzk")), "a=" + kA + " b=bbbbbbb c=CCC");
  Fresh();
  std::error_code error;
  fs::create_symlink("moddir/b", "undo.tzk", error);
  if (error) GTEST_SKIP() << "symbolic links need a privilege on Windows";
  run = Tzk({"apply", "base.tzk", "moddir", "--backup", "undo.tzk"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Lines(run.error).at(0), "TZK: Error: file would be both read and written: moddir/b")
      << run.error;
  EXPECT_TRUE(ReadFile("base.tzk") == kBase);
  EXPECT_EQ(ReadFile("moddir/b"), "BBB");
}

TEST(ApplyTest, TheRemoveLinePrintedForNamesAddedRunsAsPrinted) {
  const std::vector<std::string> names = {
      "with space", "it's", "$(touch ran)", "`touch ran`", "a;touch ran",
      "x&&y^z",     "[ab]", "-n",           "{a,b}",       "~user",
  };
  ScratchDir scratch;
  std::string data = "BBB";
  std::vector<RawEntry> entries = {{"b", 0, 3}};
  for (const std::string& name : names) {
    entries.push_back({name, static_cast<std::int32_t>(data.size()), 1});
    data += "n";
  }
  WriteFile("mod.tzk", RawPackage(data, entries));
  const std::string base = "my mods/it's $(base).tzk";
  WriteFile(base, kBase);
  const RunResult applied = Tzk({"apply", base, "mod.tzk", "--add", "--backup", "undo.tzk"});
  ASSERT_EQ(applied.exitCode, 0) << applied.error;
  std::string told;
  for (const std::string& name : names) told += "tzk: added to " + base + ": " + name + "\n";
  EXPECT_EQ(applied.error,
            told + "tzk: a restore does not remove the names added; this command does:\n");
  ASSERT_EQ(Lines(applied.output).size(), 1u) << applied.output;
  ASSERT_EQ(applied.output.rfind("tzk remove -- ", 0), 0u) << applied.output;
  // The restore leaves the names added; the line printed takes them out.
  ASSERT_EQ(Tzk({"restore", base, "undo.tzk"}).exitCode, 0);
  EXPECT_EQ(OpenOk(base).Entries().size(), 3 + names.size());
  const std::string line = "'" TZK_PATH "'" + applied.output.substr(3);
  const RunResult removed = RunProgram("/bin/sh", {"-c", line});
  EXPECT_EQ(removed.exitCode, 0) << line << removed.error;
  EXPECT_TRUE(ReadFile(base) == kBase);
  EXPECT_FALSE(fs::exists("ran"));
  EXPECT_FALSE(fs::exists("my mods/ran"));
}

#endif

TEST(ApplyTest, BadInputIsRefusedInOneLineBeforeAnythingIsWritten) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string firstLine;  // of standard error; with exit status 2 only that there is one
  };
  const Case cases[] = {
      {{"nope.tzk", "mod.tzk"}, 1, "TZK: Error opening file: nope.tzk"},
      {{"base.tzk", "nope.tzk"}, 1, "TZK: Error opening file: nope.tzk"},
      {{"base.tzk", "./base.tzk"}, 1, "tzk: the base and the mod are one file: ./base.tzk"},
      {{"base.tzk", "same.tzk"}, 1, "tzk: the base and the mod are one file: same.tzk"},
      {{"base.tzk", "mod.tzk", "--backup", "base.tzk"},
       1,
       "TZK: Error: file would be both read and written: base.tzk"},
      {{"base.tzk", "mod.tzk", "--backup", "mod.tzk"},
       1,
       "TZK: Error: file would be both read and written: mod.tzk"},
      {{"base.tzk", "mod.tzk", "--output", "mod.tzk"},
       1,
       "TZK: Error: file would be both read and written: mod.tzk"},
      {{"base.tzk", "mod.tzk", "--output", "base.tzk"},
       1,
       "TZK: Error: file would be both read and written: base.tzk"},
      {{"base.tzk", "moddir", "--patch"},
       1,
       "tzk: a patch takes a mod that is a package, not a directory: moddir"},
      {{"base.tzk", "moddir", "--output", "moddir"},
       1,
       "tzk: the mod's directory would be written over: moddir"},
      {{"base.tzk", "emptydir"}, 1, "tzk: no file below emptydir; nothing was added"},
      {{"base.tzk", "otherdir"},
       1,
       "tzk: no resource of base.tzk is in otherdir; nothing was applied"},
      {{"base.tzk", "junk.tzk"}, 1, "TZK: Warning: Not a valid or usable tzk file: junk.tzk"},
      {{"base.tzk", "other.tzk"},
       1,
       "tzk: no resource of base.tzk is in other.tzk; nothing was applied"},
      {{"base.tzk", "unsafe.tzk", "--add"},
       1,
       "tzk: not a name a package may hold (extraction would refuse it), nothing was applied: "
       "../up"},
      {{"base.tzk", "mod.tzk", "--patch", "--add"}, 2, ""},
      {{"base.tzk", "mod.tzk", "--patch", "--output", "out.tzk"}, 2, ""},
      {{"base.tzk", "-"}, 2, ""},
  };
  ScratchDir scratch;
  fs::create_directory("emptydir");
  WriteFile("otherdir/z", "zz");
  WriteFile("junk.tzk", "not a package at all");
  const std::string other = RawPackage("zz", {{"z", 0, 2}});
  const std::string unsafe = RawPackage("BBB..", {{"b", 0, 3}, {"../up", 3, 2}});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Fresh();
    WriteFile("other.tzk", other);
    WriteFile("unsafe.tzk", unsafe);
    std::error_code ignored;
    fs::remove("same.tzk", ignored);
    fs::create_hard_link("base.tzk", "same.tzk");
    std::vector<std::string> args = {"apply"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = Tzk(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.error;
    EXPECT_EQ(run.output, "");
    ASSERT_FALSE(run.error.empty());
    if (c.exitCode != 2) {
      EXPECT_EQ(Lines(run.error).at(0), c.firstLine) << run.error;
    }
    EXPECT_TRUE(ReadFile("base.tzk") == kBase);
    EXPECT_TRUE(ReadFile("mod.tzk") == kMod);
    EXPECT_TRUE(ReadFile("other.tzk") == other);
    EXPECT_FALSE(fs::exists("undo.tzk"));
    EXPECT_FALSE(fs::exists("out.tzk"));
    EXPECT_EQ(StagedBeside("base.tzk"), 0u);
  }
}

#ifndef _WIN32

// Root applies a mod to its own private base in a directory another user owns, where that user
// has laid a link at the backup's path to a file of root's: the link is not written through, and
// the backup, which holds what the base held, is as private as the base.
TEST(ApplyTest, ABackupAnotherUserLaidALinkForIsNotWrittenThrough) {
  if (const std::string why = WhyNotAsOtherUsers(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir scratch;
  ScopedUmask umask(022);
  const std::string secret = fs::absolute("secret").string();
  WriteFile(secret, "root's own bytes");
  SetPermissionBits(secret, 0600);
  WriteFile("shared/base.tzk", kBase);
  SetPermissionBits("shared/base.tzk", 0600);
  WriteFile("mod.tzk", kMod);
  GiveTo("shared", kAttackerUid);
  ASSERT_TRUE(
      AsUser(kAttackerUid, [&] { return ::symlink(secret.c_str(), "shared/undo.tzk") == 0; }));

  const RunResult applied =
      Tzk({"apply", "shared/base.tzk", "mod.tzk", "--backup", "shared/undo.tzk"});
  EXPECT_EQ(applied.exitCode, 0) << applied.error;
  EXPECT_EQ(ReadFile(secret), "root's own bytes");
  for (const char* path : {"shared/base.tzk", "shared/undo.tzk"}) {
    SCOPED_TRACE(path);
    struct stat st {};
    ASSERT_EQ(::lstat(path, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const RunResult stolen = RunProgramAs(kAttackerUid, TZK_PATH, {"cat", path, "b"});
    EXPECT_NE(stolen.exitCode, 0);
    EXPECT_EQ(stolen.bytes, "");
  }
  ASSERT_EQ(Tzk({"restore", "shared/base.tzk", "shared/undo.tzk"}).exitCode, 0);
  EXPECT_TRUE(ReadFile("shared/base.tzk") == kBase);
}

// Root applies loose files another user owns, among them a link that user laid to a file of
// root's: as a build leaves it out, the apply does, and with it everything; nothing of root's
// file reaches the base, which that user may read.
TEST(ApplyTest, AnotherUsersLinkInALooseModIsNotFollowedForRoot) {
  if (const std::string why = WhyNotAsOtherUsers(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir scratch;
  ScopedUmask umask(022);
  const std::string secret = fs::absolute("secret").string();
  WriteFile(secret, "root's own bytes");
  SetPermissionBits(secret, 0600);
  WriteFile("base.tzk", kBase);
  WriteFile("theirs/c", "CCC");
  for (const char* path : {"theirs", "theirs/c"}) GiveTo(path, kAttackerUid);
  ASSERT_TRUE(AsUser(kAttackerUid, [&] { return ::symlink(secret.c_str(), "theirs/b") == 0; }));

  const RunResult applied = Tzk({"apply", "base.tzk", "theirs", "--backup", "undo.tzk"});
  EXPECT_EQ(applied.exitCode, 1);
  EXPECT_EQ(Lines(applied.error).at(0),
            "tzk: link leads out of the directory and belongs to another user, nothing was added: "
            "theirs//b");
  EXPECT_TRUE(ReadFile("base.tzk") == kBase);
  EXPECT_FALSE(fs::exists("undo.tzk"));
  EXPECT_EQ(ReadFile(secret), "root's own bytes");
}

#endif

}  // namespace
}  // namespace tzk::test
