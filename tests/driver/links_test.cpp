// The tools against someone who owns the directories they work in: links planted at the paths
// they write, before and while they run, and a working directory on another file system.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <thread>

#include "tests/support/support.h"

namespace tzk::test {
namespace {

#ifndef _WIN32

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

struct stat LinkStat(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// A file nobody should be able to get written through a link: private, or set-user-ID.
struct Victim {
  Victim(const std::string& name, unsigned bits) : path(fs::absolute(name).string()), mode(bits) {
    WriteFile(path, "the victim's own bytes");
    SetPermissionBits(path, mode);
  }
  void ExpectUntouched() const {
    EXPECT_EQ(ReadFile(path), "the victim's own bytes");
    const struct stat st = LinkStat(path);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  std::string path;
  unsigned mode;
};

// A package "game.tzk" of two resources, its replacement file and a backup of a replace.
void GameFixture() {
  WriteFile("data/a.txt", "alpha");
  WriteFile("data/b.txt", "bravo");
  WriteFile("new.txt", "ALPHA, replaced");
  ASSERT_EQ(Tzk({"build", "game.tzk", "data"}).exitCode, 0);
}

// Keeps trying to plant a link to `target` at `at` until stopped; counts the plantings.
class Spinner {
 public:
  Spinner(const std::string& at, const std::string& target)
      : thread_([this, at, target] {
          while (!stop_) {
            if (::symlink(target.c_str(), at.c_str()) == 0) ++planted_;
          }
        }) {}
  ~Spinner() { Stop(); }
  int Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return planted_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> planted_{0};
  std::thread thread_;
};

// Between the move aside to the temporary name and the creation of the new file, the path is
// free for a moment: a link planted there must never be written through. Each rewrite either
// completes or refuses with the original whole, at its path or under the temporary name.
TEST(LinksTest, LinkPlantedDuringARewriteInPlaceIsNeverWrittenThrough) {
  ScratchDir scratch;
  GameFixture();
  const std::string lip = TZK_SOURCE_DIR "/examples/assets/speech/hello.lip";
  WriteFile("hello.lip", ReadFile(lip));
  ASSERT_EQ(Tzk({"replace", "game.tzk", "a.txt", "new.txt", "--output", "patched.tzk", "--backup",
                 "undo.tzk"})
                .exitCode,
            0);
  const Victim victim("victim", 0600);
  struct Case {
    const char* what;
    std::string path;
    std::string temp;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"replace", "game.tzk", "tmp.tzk", {"replace", "game.tzk", "a.txt", "new.txt"}},
      {"restore", "game.tzk", "tmp.tzk", {"restore", "game.tzk", "undo.tzk"}},
      {"lip text", "hello.lip", "liptmp.lip", {"lip", "text", "hello.lip", "Ahoy"}},
      {"lip speaker", "hello.lip", "liptmp.lip", {"lip", "speaker", "hello.lip", "Old Salt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int refused = 0;
    for (int round = 0; round < 50; ++round) {
      RunResult run;
      {
        Spinner spinner(c.path, victim.path);
        run = Tzk(c.args);
      }
      victim.ExpectUntouched();
      if (fs::is_symlink(c.path)) {
        // The link won the race for the path: the rewrite refused and kept the original whole,
        // and recover puts it back in the link's place.
        ++refused;
        EXPECT_NE(run.exitCode, 0) << run.output;
        ASSERT_TRUE(fs::is_regular_file(c.temp)) << run.output;
        const RunResult recovered = Tzk({"recover", c.path});
        EXPECT_EQ(recovered.exitCode, 0) << recovered.output;
        victim.ExpectUntouched();
        EXPECT_FALSE(fs::exists(c.temp));
        EXPECT_FALSE(fs::exists(c.temp + ".note"));
      } else {
        EXPECT_EQ(run.exitCode, 0) << run.output << run.error;
        EXPECT_FALSE(fs::exists(c.temp));
      }
      ASSERT_TRUE(fs::is_regular_file(c.path));
    }
    if (c.path == "game.tzk") {
      EXPECT_EQ(Tzk({"verify", "game.tzk"}).exitCode, 0);
    }
    std::printf("[          ] %s: the planted link took the path in %d of 50 rounds\n", c.what,
                refused);
  }
}

// A link planted ahead at a path a new file is written to, pointing at a set-user-ID program:
// the link is replaced by a plain new file, which takes nothing of the program's mode, and the
// program is as it was.
TEST(LinksTest, LinkAtAnOutputPathIsReplacedNotWrittenThrough) {
  ScratchDir scratch;
  GameFixture();
  const Victim victim("victim", 04755);
  ScopedUmask umask(022);
  struct Case {
    const char* linked;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"out.tzk", {"build", "out.tzk", "data"}},
      {"target.tzk", {"replace", "game.tzk", "a.txt", "new.txt", "--output", "target.tzk"}},
      {"backup.tzk",
       {"replace", "game.tzk", "a.txt", "new.txt", "--output", "t2.tzk", "--backup", "backup.tzk"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.linked);
    fs::create_symlink(victim.path, c.linked);
    const RunResult run = Tzk(c.args);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    victim.ExpectUntouched();
    const struct stat st = LinkStat(c.linked);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07000, 0u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(Tzk({"verify", c.linked}).exitCode, 0);
  }
}

// A tmpfs, mounted for the life of the object over a new directory; only root may make one.
class TmpfsMount {
 public:
  explicit TmpfsMount(const std::string& dir) : dir_(fs::absolute(dir).string()) {
    fs::create_directory(dir_);
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=16m,mode=0777") == 0;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// Run from a working directory on another file system, the move aside to the temporary name is
// a copy. The rewrite still knows the file it holds for the one it opened, succeeds, and hands
// the file to nobody: owner, group and mode stay those of the user's file.
TEST(LinksTest, RewritesFromAnotherFileSystemSucceedAndKeepOwnerAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can mount a file system and own others' files";
  ScratchDir scratch;
  GameFixture();
  WriteFile("hello.lip", ReadFile(TZK_SOURCE_DIR "/examples/assets/speech/hello.lip"));
  ASSERT_EQ(Tzk({"replace", "game.tzk", "a.txt", "new.txt", "--output", "patched.tzk", "--backup",
                 "undo.tzk"})
                .exitCode,
            0);
  TmpfsMount other("elsewhere");
  if (!other.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string package = fs::absolute("game.tzk").string();
  const std::string lip = fs::absolute("hello.lip").string();
  const std::string original = ReadFile("game.tzk");
  constexpr uid_t kUser = 4242;
  constexpr gid_t kGroup = 4343;
  for (const std::string& path : {package, lip}) {
    ASSERT_EQ(::chown(path.c_str(), kUser, kGroup), 0);
    SetPermissionBits(path, 0640);
  }
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string path;
  };
  const Case cases[] = {
      {"replace", {"replace", package, "a.txt", fs::absolute("new.txt").string()}, package},
      {"restore", {"restore", package, fs::absolute("undo.tzk").string()}, package},
      {"lip text", {"lip", "text", lip, "Ahoy"}, lip},
      {"lip speaker", {"lip", "speaker", lip, "Old Salt"}, lip},
  };
  const fs::path home = fs::current_path();
  fs::current_path(other.dir());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = Tzk(c.args);
    EXPECT_EQ(run.exitCode, 0) << run.output << run.error;
    const struct stat st = LinkStat(c.path);
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_EQ(st.st_gid, kGroup);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_FALSE(fs::exists("tmp.tzk"));
    EXPECT_FALSE(fs::exists("liptmp.lip"));
  }
  fs::current_path(home);
  EXPECT_EQ(ReadFile("game.tzk"), original);  // replaced, then restored
  EXPECT_EQ(Tzk({"lip", "text", lip}).output, "Ahoy\n");
  EXPECT_EQ(Tzk({"lip", "speaker", lip}).output, "Old Salt\n");
}

// Root packs a tree another user owns, where that user has laid a link to root's private file:
// tzk build, tzkbuilder and tzk add --dir leave it out and say so, and the package, as
// readable as any other, gives that user nothing of root's; --follow-links follows it. A link of
// root's own is followed, and so is a user's own link when that user builds, through a directory
// that user may only search.
TEST(LinksTest, AnotherUsersLinkOutOfTheTreeIsNotFollowedForRoot) {
  if (const std::string why = WhyNotAsOtherUsers(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir scratch;
  ScopedUmask umask(022);
  const Victim secret("secret", 0600);
  WriteFile("shared.txt", "shared");
  WriteFile("pub/readme", "public");
  SetPermissionBits("pub", 0711);
  WriteFile("tree/own.txt", "own");
  WriteFile("theirs/own.txt", "theirs");
  for (const char* path : {"tree", "tree/own.txt", "theirs", "theirs/own.txt"}) {
    GiveTo(path, kAttackerUid);
  }
  ASSERT_TRUE(AsUser(kAttackerUid, [&] {
    return ::symlink(secret.path.c_str(), "tree/stolen.txt") == 0 &&
           ::symlink("../pub/readme", "theirs/pub.txt") == 0;
  }));
  ASSERT_EQ(::symlink("../shared.txt", "tree/mine.txt"), 0);
  const std::string left =
      "Tzk: BuildTzk: Warning: Link leads out of the source directory and belongs to another user, "
      "left out: tree//stolen.txt";
  const auto packed = [](const std::string& package) {
    const RunResult run = RunProgramAs(kAttackerUid, TZK_PATH, {"list", package});
    EXPECT_EQ(run.exitCode, 0) << run.error;
    return run.output;
  };

  const RunResult built = Tzk({"build", "out.tzk", "tree", "-q"});
  EXPECT_EQ(built.exitCode, 1);
  EXPECT_EQ(built.error, left + "\n");
  const RunResult builder = RunProgram(TZKBUILDER_PATH, {"old.tzk", "tree"});
  EXPECT_EQ(builder.exitCode, 1);
  EXPECT_NE(builder.output.find(left + "\n"), std::string::npos) << builder.output;
  for (const char* package : {"out.tzk", "old.tzk"}) {
    SCOPED_TRACE(package);
    const struct stat st = LinkStat(package);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(packed(package), "mine.txt\nown.txt\n");
    const RunResult stolen = RunProgramAs(kAttackerUid, TZK_PATH, {"cat", package, "stolen.txt"});
    EXPECT_EQ(stolen.exitCode, 1);
    EXPECT_EQ(stolen.bytes, "");
  }
  WriteFile("base/first.txt", "first");
  ASSERT_EQ(Tzk({"build", "base.tzk", "base", "-q"}).exitCode, 0);
  const RunResult added = Tzk({"add", "base.tzk", "--dir", "tree", "--output", "added.tzk"});
  EXPECT_EQ(added.exitCode, 1);
  EXPECT_EQ(added.error,
            "tzk: link leads out of the directory and belongs to another user, nothing was added: "
            "tree//stolen.txt\n");
  EXPECT_FALSE(fs::exists("added.tzk"));

  // Excluded: left out without a word, by build and add alike, and never read.
  const RunResult lean = Tzk({"build", "lean.tzk", "tree", "-q", "--exclude", "stolen.txt"});
  EXPECT_EQ(lean.exitCode, 0);
  EXPECT_EQ(lean.error, "");
  EXPECT_EQ(packed("lean.tzk"), "mine.txt\nown.txt\n");
  const RunResult leanAdd = Tzk({"add", "base.tzk", "--dir", "tree", "--exclude", "STOLEN.TXT",
                                 "--output", "lean-added.tzk"});
  EXPECT_EQ(leanAdd.exitCode, 0);
  EXPECT_EQ(leanAdd.error, "");
  EXPECT_EQ(packed("lean-added.tzk"), "first.txt\nmine.txt\nown.txt\n");

  // Followed on purpose.
  EXPECT_EQ(Tzk({"build", "all.tzk", "tree", "-q", "--follow-links"}).exitCode, 0);
  EXPECT_EQ(LinkStat("all.tzk").st_mode & 07777, 0644u);
  EXPECT_EQ(Tzk({"cat", "all.tzk", "stolen.txt"}).bytes, "the victim's own bytes");
  EXPECT_EQ(
      Tzk({"add", "base.tzk", "--dir", "tree", "--follow-links", "--output", "added.tzk"}).exitCode,
      0);
  EXPECT_EQ(Tzk({"list", "added.tzk"}).output, "first.txt\nmine.txt\nown.txt\nstolen.txt\n");
  secret.ExpectUntouched();

  // The user's own link, followed for that user, through a directory it may only search.
  const RunResult theirs =
      RunProgramAs(kAttackerUid, TZK_PATH, {"build", "theirs/self.tzk", "theirs", "-q"});
  EXPECT_EQ(theirs.exitCode, 0) << theirs.error;
  EXPECT_EQ(packed("theirs/self.tzk"), "own.txt\npub.txt\n");
}

#else

TEST(LinksTest, LinkPlantedDuringARewriteInPlaceIsNeverWrittenThrough) {
  GTEST_SKIP() << "symbolic links need a privilege on Windows";
}

#endif

}  // namespace
}  // namespace tzk::test
