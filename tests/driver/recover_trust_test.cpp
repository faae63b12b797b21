// tzk recover in a working directory another user owns, and the package object's rewrites through
// "tmp.tzk" run from there: the other user (uid kAttackerUid) plants what they like where the
// victim works, and reads what they can; recover moves nothing it cannot trust, and no byte of a
// private package reaches the other user.
#include <gtest/gtest.h>
#include <tzk/package/ostrane_tzk.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tzk::test {
namespace {

#ifndef _WIN32

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    hex.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    hex.push_back(kDigits[static_cast<unsigned char>(c) & 0xf]);
  }
  return hex;
}

// A note as a rewrite writes it, saying that the file at `copy` is the original of `path`.
std::string NoteFor(const std::string& path, const std::string& copy) {
  struct stat st {};
  if (::stat(copy.c_str(), &st) != 0) return "";
  return "tzk rewrite note 1\npath " + Hex(path) + "\noriginal " + std::to_string(st.st_dev) + " " +
         std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + "\nmode 420 0 0\n";
}

// The victim's package in a directory of the victim's, and a working directory the attacker
// owns, which is the working directory while the object lives.
class RecoverTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = WhyNotAsOtherUsers();
    if (!why.empty()) GTEST_SKIP() << why;
    SetPermissionBits(scratch_.path(), 0755);
    fs::create_directory("home");
    fs::create_directory("shared");
    GiveTo("shared", kAttackerUid);
    SetPermissionBits("shared", 0777);
    package_ = fs::absolute("home/game.tzk").string();
    original_ = RawPackage("victim's own data", {{"a", 0, 17}});
    WriteFile(package_, original_);
    SetPermissionBits(package_, 0644);
    fs::current_path("shared");
  }
  void TearDown() override { fs::current_path(scratch_.path()); }

  // `tzk recover` of the victim's package, run by root from the shared directory.
  RunResult RecoverAsRoot() { return RunProgram(TZK_PATH, {"recover", package_}); }

  ScratchDir scratch_;
  std::string package_;
  std::string original_;
};

// A whole package of the attacker's own, which recover would be asked to put at the victim's path.
const std::string kPlanted = RawPackage("attacker's bytes!", {{"a", 0, 17}});

TEST_F(RecoverTrustTest, NothingPlantedIsMoved) {
  const std::string victim = package_;
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string line;  // the one line recover says
  };
  const auto asAttacker = [](const std::function<void()>& plant) {
    return [plant] { ASSERT_TRUE(AsUser(kAttackerUid, [&] { return plant(), true; })); };
  };
  const auto plantCopy = [] { WriteFile("tmp.tzk", kPlanted); };
  const auto plantNote = [victim] {
    WriteFile("tmp.tzk.note", NoteFor(victim, "tmp.tzk"));
    SetPermissionBits("tmp.tzk.note", 0600);
  };
  const std::string notOwned =
      "TZK: Another user owns, or may write, this file a rewrite left, nothing was changed: ";
  const std::string notPlain =
      "TZK: This file a rewrite left is a link or has more than one name, nothing was changed: ";
  const Case cases[] = {
      {"copy and note the attacker's", asAttacker([&] { plantCopy(), plantNote(); }),
       notOwned + "tmp.tzk.note"},
      {"the attacker's copy, no note", asAttacker(plantCopy), notOwned + "tmp.tzk"},
      {"the note the victim's, the copy the attacker's",
       [&] {
         asAttacker(plantCopy)();
         plantNote();
         SetPermissionBits("tmp.tzk.note", 0600);
       },
       notOwned + "tmp.tzk"},
      {"a copy others may write",
       [&] {
         plantCopy();
         SetPermissionBits("tmp.tzk", 0666);
         plantNote();
       },
       notOwned + "tmp.tzk"},
      {"a note of another identity",
       [&] {
         WriteFile("elsewhere", kPlanted);
         WriteFile("tmp.tzk.note", NoteFor(victim, "elsewhere"));
         SetPermissionBits("tmp.tzk.note", 0600);
         plantCopy();
       },
       "TZK: The note describes another file than tmp.tzk, nothing was changed: tmp.tzk"},
      {"a copy of two names",
       [&] {
         plantCopy();
         fs::create_hard_link("tmp.tzk", "second-name");
         plantNote();
       },
       notPlain + "tmp.tzk"},
      {"a copy that is a link to a whole package",
       [&] {
         WriteFile("theirs.tzk", kPlanted);
         fs::create_symlink("theirs.tzk", "tmp.tzk");
         plantNote();
       },
       notPlain + "tmp.tzk"},
      {"a copy that is no whole package",
       [&] {
         WriteFile("tmp.tzk", "not a package at all");
         plantNote();
       },
       "TZK: The temporary file is not a whole package, nothing was changed: tmp.tzk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(".")) fs::remove(e.path());
    WriteFile(package_, "");  // as a rewrite cut short leaves it: nothing whole to keep
    c.plant();
    const std::string planted = fs::is_symlink("tmp.tzk") ? "" : ReadFile("tmp.tzk");
    const RunResult run = RecoverAsRoot();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Lines(run.error), std::vector<std::string>{c.line});
    EXPECT_EQ(ReadFile(package_), "");
    if (!fs::is_symlink("tmp.tzk")) {
      EXPECT_EQ(ReadFile("tmp.tzk"), planted);
    }
  }
}

// A note that names another package: nothing moves, and the hint names the one the note names.
TEST_F(RecoverTrustTest, ANoteOfAnotherPackageNamesIt) {
  const std::string other = fs::absolute("../home/other.tzk").string();
  WriteFile("tmp.tzk", kPlanted);
  SetPermissionBits("tmp.tzk", 0600);
  WriteFile("tmp.tzk.note", NoteFor(other, "tmp.tzk"));
  const RunResult run = RecoverAsRoot();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Lines(run.error),
            (std::vector<std::string>{
                "TZK: The note says tmp.tzk holds another package, nothing was changed: " + other,
                "tzk: an interrupted rewrite left the original of " + other +
                    " as tmp.tzk in the working directory; if no other run is going, run: tzk "
                    "recover " +
                    other}));
  EXPECT_EQ(ReadFile(package_), original_);
  EXPECT_EQ(ReadFile("tmp.tzk"), kPlanted);
}

// The package object's rewrite in place through "tmp.tzk" in the shared directory, of a 0644
// package in a 0700 directory, cut short after its first resource (the process ends there, as a
// kill would end it): the copy is the victim's alone, the attacker cannot read a byte of it,
// opening the package tells how to recover it, and tzk recover, run by the victim and by root,
// puts the package back with its mode.
TEST_F(RecoverTrustTest, AnInterruptedRewriteIsPrivateAndRecovers) {
  const std::string home = fs::absolute("../home").string();
  fs::remove(package_);
  GiveTo(home, kVictimUid);
  SetPermissionBits(home, 0700);
  WriteFile(home + "/new-a", "replaced");
  GiveTo(home + "/new-a", kVictimUid);
  const std::string big = Patterned(1 << 20, 3);
  const std::string original = RawPackage("x" + big, {{"a", 0, 1}, {"b", 1, 1 << 20}});
  for (const bool byRoot : {false, true}) {
    SCOPED_TRACE(byRoot ? "recovered by root" : "recovered by the victim");
    WriteFile(package_, original);
    GiveTo(package_, kVictimUid);
    SetPermissionBits(package_, 0644);
    // The victim's run, ended at its first resource.
    AsUser(kVictimUid, [&] {
      OstraneTzk package;
      if (!package.Open(package_.c_str())) return false;
      package.ReplaceResource("a", (home + "/new-a").c_str());
      package.SetProgressCallback([](const TzkProgress&) { ::_exit(9); });
      return package.ApplyReplacements(nullptr, nullptr);
    });
    ASSERT_TRUE(fs::exists("tmp.tzk"));
    ASSERT_TRUE(fs::exists("tmp.tzk.note"));
    EXPECT_EQ(PermissionBits("tmp.tzk") & 077, 0u);
    EXPECT_FALSE(AsUser(kAttackerUid, [] { return !ReadFile("tmp.tzk").empty(); }));
    // Opening what is left at the path points to the way back.
    const RunResult list = RunProgram(TZK_PATH, {"list", package_});
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_EQ(Lines(list.error).back(),
              "tzk: an interrupted rewrite left the original of " + package_ +
                  " as tmp.tzk in the working directory; if no other run is going, run: tzk "
                  "recover " +
                  package_);
    const RunResult run =
        byRoot ? RecoverAsRoot() : RunProgramAs(kVictimUid, TZK_PATH, {"recover", package_});
    EXPECT_EQ(run.exitCode, 0) << run.error;
    EXPECT_EQ(run.error, "Recovered the package from tmp.tzk: " + package_ + "\n");
    EXPECT_TRUE(ReadFile(package_) == original);
    EXPECT_EQ(PermissionBits(package_), 0644u);
    struct stat st {};
    ASSERT_EQ(::stat(package_.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kVictimUid);
    EXPECT_FALSE(fs::exists("tmp.tzk"));
    EXPECT_FALSE(fs::exists("tmp.tzk.note"));
  }
}

// Rewrites through "tmp.tzk" that complete, and that fail and roll back, leave the package with
// its own mode; none of them leaves it readable by another user on the way.
TEST_F(RecoverTrustTest, RewritesThroughTheCopyKeepTheMode) {
  SetPermissionBits(package_, 0640);
  WriteFile("new-a", "replaced");
  OstraneTzk package;
  CapturedOutput quiet;
  ASSERT_TRUE(package.Open(package_.c_str()));
  package.ReplaceResource("a", "new-a");
  ASSERT_TRUE(package.ApplyReplacements(nullptr, nullptr));
  EXPECT_EQ(PermissionBits(package_), 0640u);
  const std::string replaced = ReadFile(package_);
  package.ReplaceResource("a", "missing");
  EXPECT_FALSE(package.ApplyReplacements(nullptr, nullptr));
  EXPECT_EQ(ReadFile(package_), replaced);
  EXPECT_EQ(PermissionBits(package_), 0640u);
  EXPECT_FALSE(fs::exists("tmp.tzk"));
  EXPECT_FALSE(fs::exists("tmp.tzk.note"));
}

// A backup or a target made where no file stood grants the package's group bits to the package's
// group alone: where the user may not give the new file that group, they stay off.
TEST(NewFilesTest, ABackupOrTargetGrantsTheGroupBitsOnlyToThePackagesGroup) {
  const std::string why = WhyNotAsOtherUsers();
  if (!why.empty()) GTEST_SKIP() << why;
  ScratchDir scratch;
  SetPermissionBits(scratch.path(), 0755);
  fs::create_directory("home");
  GiveTo("home", kVictimUid);
  WriteFile("home/game.tzk", RawPackage("victim's own data", {{"a", 0, 17}}));
  WriteFile("home/new-a", "replaced");
  GiveTo("home/new-a", kVictimUid);
  struct Case {
    unsigned group;  // of the package
    const char* option;
    const char* made;
    std::uint32_t groupBits;
  };
  const Case cases[] = {
      {kAttackerUid, "--backup", "home/undo.tzk", 0},  // a group the victim is not in
      {kAttackerUid, "--output", "home/out.tzk", 0},
      {kVictimUid, "--output", "home/out2.tzk", 040},  // the victim's own group
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    ASSERT_EQ(::lchown("home/game.tzk", kVictimUid, c.group), 0);
    SetPermissionBits("home/game.tzk", 0640);
    const RunResult run = RunProgramAs(
        kVictimUid, TZK_PATH, {"replace", "home/game.tzk", "a", "home/new-a", c.option, c.made});
    EXPECT_EQ(run.exitCode, 0) << run.error;
    EXPECT_EQ(PermissionBits(c.made) & 070, c.groupBits);
  }
}

// Root's backup or target over a file another user planted in a shared folder is made anew, root's
// own and no more open than the package: never handed to that user.
TEST(NewFilesTest, ABackupOrTargetOverAnotherUsersFileIsNotHandedToThem) {
  const std::string why = WhyNotAsOtherUsers();
  if (!why.empty()) GTEST_SKIP() << why;
  ScratchDir scratch;
  SetPermissionBits(scratch.path(), 0755);
  fs::create_directory("shared");
  SetPermissionBits("shared", 01777);
  WriteFile("shared/game.tzk", RawPackage("root's own data!!", {{"a", 0, 17}}));
  SetPermissionBits("shared/game.tzk", 0600);
  WriteFile("shared/new-a", "replaced");
  for (const char* option : {"--backup", "--output"}) {
    SCOPED_TRACE(option);
    const std::string planted = std::string("shared/planted") + option;
    ASSERT_TRUE(AsUser(kAttackerUid, [&] {
      WriteFile(planted, "the attacker's");
      return ::chmod(planted.c_str(), 0666) == 0;
    }));
    const RunResult run =
        RunProgram(TZK_PATH, {"replace", "shared/game.tzk", "a", "shared/new-a", option, planted});
    EXPECT_EQ(run.exitCode, 0) << run.error;
    struct stat st {};
    ASSERT_EQ(::stat(planted.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_FALSE(AsUser(kAttackerUid, [&] { return !ReadFile(planted).empty(); }));
  }
}

#endif

}  // namespace
}  // namespace tzk::test
