// Rewriting through a temporary copy: commit, roll back, and what stands in the way.
#include "platform/rewrite.h"

#include <gtest/gtest.h>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform/dir.h"
#include "tests/support/fault.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

using platform::Rewrite;

// Copies the source to the target with `suffix` appended.
bool CopyWithSuffix(Rewrite& rewrite, const std::string& suffix) {
  std::int64_t size = 0;
  return rewrite.source().Size(&size) &&
         platform::CopyRange(rewrite.source(), 0, size, rewrite.target()) ==
             platform::CopyResult::kOk &&
         rewrite.target().Write(suffix.data(), suffix.size());
}

TEST(RewriteTest, CommitReplacesTheFileAndRemovesTheCopy) {
  ScratchDir scratch;
  WriteFile("file.dat", "old");
  Rewrite rewrite;
  ASSERT_EQ(rewrite.Begin("file.dat", "tmp.tmp"), Rewrite::BeginResult::kOk);
  ASSERT_TRUE(CopyWithSuffix(rewrite, "+new"));
  EXPECT_EQ(rewrite.Commit(), Rewrite::CommitResult::kOk);
  EXPECT_EQ(ReadFile("file.dat"), "old+new");
  EXPECT_FALSE(fs::exists("tmp.tmp"));
}

TEST(RewriteTest, LeavingWithoutCommitRollsBack) {
  ScratchDir scratch;
  WriteFile("file.dat", "old");
  {
    Rewrite rewrite;
    ASSERT_EQ(rewrite.Begin("file.dat", "tmp.tmp"), Rewrite::BeginResult::kOk);
    ASSERT_TRUE(rewrite.target().Write("partial", 7));
  }
  EXPECT_EQ(ReadFile("file.dat"), "old");
  EXPECT_FALSE(fs::exists("tmp.tmp"));
}

TEST(RewriteTest, TouchesNothingWhenTheTemporaryNameIsTaken) {
  ScratchDir scratch;
  WriteFile("file.dat", "old");
  WriteFile("tmp.tmp", "another file's only copy");
  Rewrite rewrite;
  EXPECT_EQ(rewrite.Begin("file.dat", "tmp.tmp"), Rewrite::BeginResult::kTempInTheWay);
  EXPECT_EQ(rewrite.Begin("tmp.tmp", "tmp.tmp"), Rewrite::BeginResult::kTempInTheWay);
  EXPECT_EQ(rewrite.Begin("missing", "other.tmp"), Rewrite::BeginResult::kCannotMoveAside);
  EXPECT_EQ(ReadFile("file.dat"), "old");
  EXPECT_EQ(ReadFile("tmp.tmp"), "another file's only copy");
  EXPECT_FALSE(fs::exists("other.tmp"));
}

// Something that takes the path from the rewrite's own new file, or the file held from before
// the move aside, is never replaced by the roll back nor written through: the original stays
// whole under the temporary name instead.
TEST(RewriteTest, RollBackReplacesOnlyItsOwnOutput) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows";
#else
  ScratchDir scratch;
  WriteFile("victim", "not to be touched");
  WriteFile("file.dat", "old");
  {
    Rewrite rewrite;
    ASSERT_EQ(rewrite.Begin("file.dat", "tmp.tmp"), Rewrite::BeginResult::kOk);
    fs::remove("file.dat");
    fs::create_symlink(fs::absolute("victim"), "file.dat");
    EXPECT_FALSE(rewrite.RollBack());
  }
  EXPECT_TRUE(fs::is_symlink("file.dat"));
  EXPECT_EQ(ReadFile("victim"), "not to be touched");
  EXPECT_EQ(ReadFile("tmp.tmp"), "old");
#endif
}

// What a check sees is the file at the path when Begin starts, and a refusal moves nothing.
TEST(RewriteTest, CheckRefusesBeforeAnythingMoves) {
  ScratchDir scratch;
  WriteFile("file.dat", "old");
  Rewrite rewrite;
  std::int64_t seen = -1;
  const auto refuse = [&](platform::File& file) {
    EXPECT_TRUE(file.Size(&seen));
    return false;
  };
  EXPECT_EQ(rewrite.Begin("file.dat", "tmp.tmp", refuse), Rewrite::BeginResult::kRefused);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(ReadFile("file.dat"), "old");
  EXPECT_FALSE(fs::exists("tmp.tmp"));
}

TEST(RewriteTest, UndoPutsTheOldFileBackWhenTheCopyCouldNotBeDeleted) {
  ScratchDir scratch;
  using platform::fault::Op;
  for (const bool moveFails : {false, true}) {
    SCOPED_TRACE(moveFails ? "the move back fails" : "the move back works");
    WriteFile("file.dat", "old");
    Rewrite rewrite;
    ASSERT_EQ(rewrite.Begin("file.dat", "tmp.tmp"), Rewrite::BeginResult::kOk);
    ASSERT_TRUE(CopyWithSuffix(rewrite, "+new"));
    {
      platform::fault::ScopedFault fault(1, Op::kRemove);
      ASSERT_EQ(rewrite.Commit(), Rewrite::CommitResult::kTempNotRemoved);
    }
    if (moveFails) platform::fault::FailAt(1, Op::kMoveReplace);
    EXPECT_EQ(rewrite.Undo(), !moveFails);
    platform::fault::Reset();
    EXPECT_EQ(ReadFile("file.dat"), moveFails ? "old+new" : "old");
    EXPECT_EQ(fs::exists("tmp.tmp"), moveFails);
    // The note stays with the copy it describes, and goes with it.
    EXPECT_EQ(fs::exists("tmp.tmp.note"), moveFails);
    std::error_code ignored;
    fs::remove("tmp.tmp", ignored);
    fs::remove("tmp.tmp.note", ignored);
  }
  // Without such a commit there is nothing to undo.
  WriteFile("file.dat", "old");
  Rewrite rewrite;
  EXPECT_TRUE(rewrite.Undo());
  ASSERT_EQ(rewrite.Begin("file.dat", "tmp.tmp"), Rewrite::BeginResult::kOk);
  ASSERT_TRUE(CopyWithSuffix(rewrite, "+new"));
  ASSERT_EQ(rewrite.Commit(), Rewrite::CommitResult::kOk);
  EXPECT_TRUE(rewrite.Undo());
  EXPECT_EQ(ReadFile("file.dat"), "old+new");
}

// A copy that cannot be deleted beside a note that could not be marked done: recovering by that
// note would put the copy back over the new file, undoing a rewrite the caller has reported. The
// note goes, and recovering without one leaves both files to the user.
TEST(RewriteTest, NoNoteLeftThatWouldUndoACommit) {
  ScratchDir scratch;
  using platform::fault::Op;
  WriteFile("file.dat", "old");
  Rewrite rewrite;
  ASSERT_EQ(rewrite.Begin("file.dat", "tmp.tmp"), Rewrite::BeginResult::kOk);
  ASSERT_TRUE(CopyWithSuffix(rewrite, "+new"));
  ASSERT_TRUE(rewrite.Flush());
  platform::fault::FailAlways(Op::kWrite);
  platform::fault::FailAlways(Op::kRemove, "tmp.tmp");
  EXPECT_EQ(rewrite.Commit(), Rewrite::CommitResult::kTempNotRemoved);
  platform::fault::Reset();
  EXPECT_EQ(ReadFile("file.dat"), "old+new");
  EXPECT_EQ(ReadFile("tmp.tmp"), "old");
  EXPECT_FALSE(fs::exists("tmp.tmp.note"));
  EXPECT_EQ(platform::RecoverAside("file.dat", "tmp.tmp", {}).result, platform::Recovery::kUnknown);
  EXPECT_EQ(ReadFile("file.dat"), "old+new");
}

// Each platform call of a whole rewrite fails in turn, alone or with every call after it (so
// that the move back fails too): the file is always whole, at its path or under the temporary
// name, and the caller is told which.
class RewriteFaultTest : public ::testing::TestWithParam<bool> {};

TEST_P(RewriteFaultTest, EveryFailingPlatformCallLeavesTheFileWhole) {
  ScratchDir scratch;
  const std::string old(3 << 20, 'o');
  const bool sticky = GetParam();
  bool committed = false;
  bool rolledBack = true;
  const auto prepare = [&] { WriteFile("file.dat", old); };
  const auto rewriteOnce = [&] {
    committed = false;
    rolledBack = true;
    Rewrite rewrite;
    const auto begun = rewrite.Begin("file.dat", "tmp.tmp");
    if (begun == Rewrite::BeginResult::kRollBackFailed) {
      rolledBack = false;
    } else if (begun == Rewrite::BeginResult::kOk && CopyWithSuffix(rewrite, "!")) {
      committed = rewrite.Commit() != Rewrite::CommitResult::kWriteFailed;
    }
    if (!committed && begun == Rewrite::BeginResult::kOk) rolledBack = rewrite.RollBack();
  };
  const auto leftWhole = [&](const platform::fault::FaultPoint&) {
    if (committed) {
      EXPECT_TRUE(ReadFile("file.dat") == old + "!");
    } else if (rolledBack) {
      EXPECT_TRUE(ReadFile("file.dat") == old);
      EXPECT_FALSE(fs::exists("tmp.tmp"));
    } else {
      EXPECT_TRUE(ReadFile("tmp.tmp") == old);
    }
    // A note left behind (its removal was among the calls that failed) leads recovery to a whole
    // file: the new one when the note says it was made durable, else the original; recovery
    // then clears everything away.
    if (fs::exists("tmp.tmp.note")) {
      platform::RewriteNote note;
      const bool done = platform::ReadRewriteNote("tmp.tmp", &note) && note.done;
      const std::string expected =
          fs::exists("tmp.tmp") ? (done ? old + "!" : old) : ReadFile("file.dat");
      EXPECT_NE(platform::RecoverAside("file.dat", "tmp.tmp", {}).result,
                platform::Recovery::kMoveFailed);
      EXPECT_TRUE(ReadFile("file.dat") == expected);
      EXPECT_FALSE(fs::exists("tmp.tmp.note"));
    }
    std::error_code ignored;
    fs::remove("tmp.tmp", ignored);
  };
  const std::uint64_t points =
      platform::fault::SweepFaults(rewriteOnce, leftWhole, {sticky, prepare});
  ASSERT_TRUE(committed);
  ReportFaultPoints(points);
}

INSTANTIATE_TEST_SUITE_P(AloneOrFromThenOn, RewriteFaultTest, ::testing::Bool());

#ifdef __linux__
// The temporary name on another file system, and the new file filling the disk the file is on:
// the original, deleted from its path while held, still takes its room there, so no copy of it
// fits beside the path; the roll back puts the copy back in the room the held original and the
// new file free. Where another process holds the original too, that room stays taken: the roll
// back fails with the disk's own reason, the copy whole under the temporary name. An Undo after a
// commit whose copy could not be removed keeps the committed file when it fails. A disk of 64 KiB
// (a memory file system, mounted in a namespace of its own, which needs root) holds a file of
// 40,000 bytes; the copy goes to /dev/shm.
TEST(RewriteTest, AcrossFileSystemsARollBackOnAFullDiskPutsTheFileBack) {
  enum class Case { kRollBack, kRollBackHeldElsewhere, kUndo };
  for (const Case c : {Case::kRollBack, Case::kRollBackHeldElsewhere, Case::kUndo}) {
    SCOPED_TRACE(static_cast<int>(c));
    ScratchDir scratch;
    fs::create_directory("small");
    const std::string temp = "/dev/shm/tzk-rewrite-" + std::to_string(platform::ProcessId());
    const std::string old(40000, 'o');
    const pid_t child = fork();
    if (child == 0) {
      if (unshare(CLONE_NEWNS) != 0 ||
          mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tzk-small", "small", "tmpfs", 0, "size=64k") != 0) {
        _exit(77);
      }
      WriteFile("small/file.dat", old);
      platform::File elsewhere;
      if (c == Case::kRollBackHeldElsewhere &&
          !elsewhere.Open("small/file.dat", platform::File::Mode::kRead)) {
        _exit(2);
      }
      bool ok = false;
      {
        Rewrite rewrite;
        if (rewrite.Begin("small/file.dat", temp) != Rewrite::BeginResult::kOk) _exit(2);
        const std::string more(4096, 'n');
        if (c == Case::kUndo) {
          platform::fault::FailAlways(platform::fault::Op::kRemove, temp);
          const bool committed = rewrite.target().Write("new", 3) &&
                                 rewrite.Commit() == Rewrite::CommitResult::kTempNotRemoved;
          platform::fault::Reset();
          platform::File filler;  // written until the disk is full
          if (!filler.Open("small/filler", platform::File::Mode::kCreateNew, 0600)) _exit(2);
          while (filler.Write(more.data(), more.size())) {
          }
          if (!committed) _exit(3);
          ok = !rewrite.Undo() && ReadFile("small/file.dat") == "new" && fs::exists(temp);
        } else {
          bool full = false;
          for (int i = 0; i < 64 && !full; ++i) {
            full = !rewrite.target().Write(more.data(), more.size());
          }
          if (!full) _exit(3);
          const bool back = rewrite.RollBack();
          ok = c == Case::kRollBack
                   ? back && ReadFile("small/file.dat") == old && !fs::exists(temp) &&
                         !fs::exists(temp + ".note") &&
                         std::distance(fs::directory_iterator("small"), fs::directory_iterator()) ==
                             1
                   : !back && platform::LastSystemCode() == ENOSPC && ReadFile(temp) == old;
        }
      }
      std::error_code ignored;
      fs::remove(temp, ignored);
      fs::remove(temp + ".note", ignored);
      _exit(ok ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
      GTEST_SKIP() << "no namespace of one's own to mount a small disk in";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}
#endif

// Beside the file: until the commit the path holds the old file whole, for anyone who opens it;
// the new file is staged under the exact form PATH.partPID-XXXXXXXX, open to its owner alone or
// with the file's own mode, and takes the path in one move. A roll back leaves nothing beside.
TEST(RewriteTest, BesideTheFileThePathHoldsTheOldFileUntilTheCommit) {
  ScratchDir scratch;
  WriteFile("file.dat", "old");
#ifndef _WIN32
  SetPermissionBits("file.dat", 0640);
#endif
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    Rewrite rewrite;
    ASSERT_EQ(rewrite.BeginBeside("file.dat"), Rewrite::BeginResult::kOk);
    std::string name, unused;
    std::uint64_t pid = 0;
    ASSERT_TRUE(platform::SplitAtLastSeparator("./" + rewrite.newPath(), &unused, &name));
    ASSERT_TRUE(platform::ParseStagedName(name, &unused, &pid));
    EXPECT_EQ(unused, "file.dat");
    EXPECT_EQ(pid, platform::ProcessId());
    ASSERT_TRUE(CopyWithSuffix(rewrite, "+new"));
    ASSERT_TRUE(rewrite.Flush());
    EXPECT_EQ(ReadFile("file.dat"), "old");
#ifndef _WIN32
    EXPECT_EQ(PermissionBits(rewrite.newPath()), 0640u);
#endif
    if (commit) {
      EXPECT_EQ(rewrite.Commit(), Rewrite::CommitResult::kOk);
      EXPECT_EQ(ReadFile("file.dat"), "old+new");
    } else {
      EXPECT_TRUE(rewrite.RollBack());
      EXPECT_EQ(ReadFile("file.dat"), "old");
    }
    EXPECT_EQ(StagedBeside("file.dat"), 0u);
  }
#ifndef _WIN32
  EXPECT_EQ(PermissionBits("file.dat"), 0640u);
#endif
}

// Another file that takes the path meanwhile is not replaced: the rewrite read the old one.
TEST(RewriteTest, BesideTheFileAnotherFileAtThePathIsKept) {
  ScratchDir scratch;
  WriteFile("file.dat", "old");
  Rewrite rewrite;
  ASSERT_EQ(rewrite.BeginBeside("file.dat"), Rewrite::BeginResult::kOk);
  ASSERT_TRUE(CopyWithSuffix(rewrite, "+new"));
  WriteFile("other", "another run's");
#ifdef _WIN32
  // Windows moves no file over one that is open (this rewrite holds it) but one that shares
  // deletion may be moved away first.
  fs::rename("file.dat", "moved");
#endif
  fs::rename("other", "file.dat");
  EXPECT_EQ(rewrite.Commit(), Rewrite::CommitResult::kChanged);
  EXPECT_TRUE(rewrite.RollBack());
  EXPECT_EQ(ReadFile("file.dat"), "another run's");
  EXPECT_EQ(StagedBeside("file.dat"), 0u);
}

// Where a file that stands cannot be replaced by a move (Windows without renames of POSIX
// semantics, the file held open), the commit moves the old file aside beside it, the new one
// in, and deletes the old one. Each platform call fails in turn, alone or with every call after
// it: the file is whole at its path, old or new, or where the frame says it kept it; the only
// other files left are those a failing removal left, an old file named by the frame among them.
class RewriteBesideAnOpenFileTest : public ::testing::TestWithParam<bool> {};

TEST_P(RewriteBesideAnOpenFileTest, EveryFailingCallLeavesTheFileWhole) {
  ScratchDir scratch;
  const platform::fault::ScopedMovesOverFilesRefused refused;
  const bool sticky = GetParam();
  Rewrite::CommitResult committed = Rewrite::CommitResult::kWriteFailed;
  bool begun = false;
  bool rolledBack = true;
  std::string kept;
  const auto prepare = [&] {
    for (const auto& e : fs::directory_iterator(".")) fs::remove(e.path());
    WriteFile("file.dat", "old");
  };
  const auto rewriteOnce = [&] {
    committed = Rewrite::CommitResult::kWriteFailed;
    rolledBack = true;
    Rewrite rewrite;
    begun = rewrite.BeginBeside("file.dat") == Rewrite::BeginResult::kOk;
    if (begun && CopyWithSuffix(rewrite, "+new")) committed = rewrite.Commit();
    const bool failed = committed == Rewrite::CommitResult::kWriteFailed ||
                        committed == Rewrite::CommitResult::kChanged;
    if (begun && failed) rolledBack = rewrite.RollBack();
    kept = rewrite.keptPath();
  };
  const auto leftWhole = [&](const platform::fault::FaultPoint& point) {
    std::vector<std::string> others;
    for (const auto& e : fs::directory_iterator(".")) {
      const std::string name = e.path().filename().string();
      if (name != "file.dat" && name != kept) others.push_back(name);
    }
    switch (committed) {
      case Rewrite::CommitResult::kOk:
      case Rewrite::CommitResult::kNotFlushed:
        EXPECT_EQ(ReadFile("file.dat"), "old+new");
        EXPECT_FALSE(!kept.empty() && fs::exists(kept));
        break;
      case Rewrite::CommitResult::kOldNotRemoved:
        EXPECT_EQ(ReadFile("file.dat"), "old+new");
        EXPECT_EQ(ReadFile(kept), "old");
        break;
      default:
        if (rolledBack) {
          EXPECT_EQ(ReadFile("file.dat"), "old");
        } else {
          // Moved aside, it could not go back: only when every call failed from then on.
          EXPECT_TRUE(sticky);
          EXPECT_FALSE(fs::exists("file.dat"));
          EXPECT_EQ(ReadFile(kept), "old");
        }
    }
    // The new file under its staged name, when removing it failed.
    for (const std::string& name : others) {
      EXPECT_TRUE(sticky || point.op == platform::fault::Op::kRemove ||
                  point.op == platform::fault::Op::kFileId)
          << name;
      EXPECT_EQ(StagedBeside("file.dat"), 1u) << name;
    }
  };
  const std::uint64_t points =
      platform::fault::SweepFaults(rewriteOnce, leftWhole, {sticky, prepare});
  ASSERT_EQ(committed, Rewrite::CommitResult::kOk);
  EXPECT_EQ(ReadFile("file.dat"), "old+new");
  EXPECT_EQ(StagedBeside("file.dat"), 0u);
  EXPECT_FALSE(fs::exists(kept));
  ReportFaultPoints(points);
}

INSTANTIATE_TEST_SUITE_P(AloneOrFromThenOn, RewriteBesideAnOpenFileTest, ::testing::Bool());

#ifndef _WIN32
// What a killed run left beside the file goes with the next rewrite of it: only a regular file of
// the exact staged form for this name, this user's, whose process has ended. A live process's, a
// link, another user's, another name's, and a name that only looks like one all stay.
TEST(RewriteTest, StagedFilesOfEndedRunsAloneAreCleared) {
  ScratchDir scratch;
  WriteFile("file.dat", "old");
  WriteFile("elsewhere", "not to be touched");
  // A process number that no process has: one that has just ended.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  int status = 0;
  waitpid(ended, &status, 0);
  const std::string dead = std::to_string(ended);
  const std::string live = std::to_string(getppid());
  const std::string cleared = "file.dat.part" + dead + "-0123abcd";
  const std::vector<std::string> kept = {
      "file.dat.part" + live + "-0123abcd",   // a run still going
      "file.dat.part" + dead + "-0123ABCD",   // not the exact form
      "file.dat.part" + dead + "-01234",      // nor this
      "other.dat.part" + dead + "-0123abcd",  // another file's
      "file.dat.part" + dead + "-00000001",   // a link
      "file.dat.part" + dead + "-00000002",   // another user's
  };
  WriteFile(cleared, "left by a killed run");
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i == 4) {
      fs::create_symlink("elsewhere", kept[i]);
    } else {
      WriteFile(kept[i], "stays");
    }
  }
  const bool asRoot = geteuid() == 0;
  if (asRoot) GiveTo(kept[5], kAttackerUid);
  Rewrite rewrite;
  ASSERT_EQ(rewrite.BeginBeside("file.dat"), Rewrite::BeginResult::kOk);
  EXPECT_FALSE(fs::exists(cleared));
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i == 5 && !asRoot) continue;  // no other user to give it to
    EXPECT_TRUE(fs::exists(fs::symlink_status(kept[i]))) << kept[i];
  }
  EXPECT_EQ(ReadFile("elsewhere"), "not to be touched");
}

// A rewrite cut short between moving the old file aside and moving the new one in (where a file
// cannot be moved over one that is open) leaves nothing at the path and the old file beside it:
// that one goes back, over nothing, when it alone is of the exact form, this user's, and its
// process has ended; anything else stays where it is.
TEST(RewriteTest, TheOldFileAnEndedRunMovedAsideGoesBackOverNothing) {
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  int status = 0;
  waitpid(ended, &status, 0);
  const std::string dead = std::to_string(ended);
  const std::string old = "file.dat.old" + dead + "-0123abcd";
  const bool asRoot = geteuid() == 0;
  struct Case {
    const char* what;
    std::vector<std::string> beside;  // the first holds "old", the others "other"
    bool atPath;                      // a file stands at the path already
    bool putBack;
  };
  const std::vector<Case> cases = {
      {"the one old file", {old}, false, true},
      {"a file at the path", {old}, true, false},
      {"a live run's", {"file.dat.old" + std::to_string(getppid()) + "-0123abcd"}, false, false},
      {"not the exact form", {"file.dat.old" + dead + "-0123ABCD"}, false, false},
      {"a staged new file, not an old one", {"file.dat.part" + dead + "-0123abcd"}, false, false},
      {"two of them", {old, "file.dat.old" + dead + "-0123abce"}, false, false},
      {"another user's", {old}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string(c.what) == "another user's" && !asRoot) continue;
    ScratchDir scratch;
    for (std::size_t i = 0; i < c.beside.size(); ++i)
      WriteFile(c.beside[i], i == 0 ? "old" : "other");
    if (std::string(c.what) == "another user's") GiveTo(c.beside[0], kAttackerUid);
    if (c.atPath) WriteFile("file.dat", "new");
    std::string from;
    EXPECT_EQ(platform::PutBackAbandonedOld("file.dat", platform::ProcessUser(), &from), c.putBack);
    if (c.putBack) {
      EXPECT_EQ(from, old);
      EXPECT_EQ(ReadFile("file.dat"), "old");
      EXPECT_FALSE(fs::exists(old));
    } else {
      EXPECT_EQ(ReadFile(c.beside[0]), "old");
      EXPECT_EQ(fs::exists("file.dat"), c.atPath);
    }
  }
}

// An aside rewrite whose copy another user swaps for a file of their own under the temporary
// name (the working directory is theirs): the roll back puts the held original back, never what
// the temporary name holds by then, and leaves that file where it is.
TEST(RewriteTest, ARollBackPutsBackTheFileItHeldNotWhatTheTemporaryNameHolds) {
  ScratchDir scratch;
  WriteFile("file.dat", "old");
  SetPermissionBits("file.dat", 0644);
  Rewrite rewrite;
  ASSERT_EQ(rewrite.Begin("file.dat", "tmp.tmp"), Rewrite::BeginResult::kOk);
  // The copy is its owner's alone while it is in the working directory.
  EXPECT_EQ(PermissionBits("tmp.tmp"), 0600u);
  ASSERT_TRUE(rewrite.target().Write("partial", 7));
  WriteFile("planted", "the attacker's");
  fs::rename("tmp.tmp", "moved-away");
  fs::rename("planted", "tmp.tmp");
  EXPECT_TRUE(rewrite.RollBack());
  EXPECT_EQ(ReadFile("file.dat"), "old");
  EXPECT_EQ(ReadFile("tmp.tmp"), "the attacker's");
  EXPECT_EQ(StagedBeside("file.dat"), 0u);
}
#endif

}  // namespace
}  // namespace tzk::test
