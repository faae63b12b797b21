// A file written anew over another keeps who may read and write it.
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "platform/rewrite.h"
#include "platform/staged_file.h"
#include "tests/support/fault.h"
#include "tests/support/support.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tzk::test {
namespace {

using platform::Rewrite;
using platform::StagedFile;

// Modes a user gives a package: private, shared with a group, read-only, and an odd one whose
// classes all differ. Under the umask of the tests a new file is 0644, unlike each of them.
constexpr unsigned kModes[] = {0600, 0640, 0444, 0751};
constexpr unsigned kUmask = 022;
constexpr unsigned kDefault = 0644;

#ifndef _WIN32
// The one staged file beside `path` in the working directory: `path`.partNNNN-XXXXXXXX.
std::string PartPath(const std::string& path) {
  const std::string prefix = path + ".part" + std::to_string(platform::ProcessId()) + "-";
  std::string found;
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    EXPECT_EQ(name.size(), prefix.size() + 8) << name;
    EXPECT_TRUE(found.empty()) << "two staged files: " << found << ", " << name;
    found = name;
  }
  EXPECT_FALSE(found.empty()) << "no staged file beside " << path;
  return found;
}
#endif

// A fresh file at `path` holding "old", with `mode`.
void OldFile(const std::string& path, unsigned mode) {
  std::error_code ignored;
  fs::remove(path, ignored);  // it may be read-only from the last case
  WriteFile(path, "old");
  SetPermissionBits(path, mode);
}

// The rewrite's new file has the old one's mode from the moment it stands at the path, before
// any of its bytes are written.
TEST(PermissionsTest, RewriteKeepsTheModeOfTheFile) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no permission bits";
#else
  ScratchDir scratch;
  ScopedUmask umask(kUmask);
  for (const unsigned mode : kModes) {
    if ((mode & 0222) == 0) continue;  // a read-only file is not rewritten at all
    SCOPED_TRACE(mode);
    OldFile("file.dat", mode);
    Rewrite rewrite;
    ASSERT_EQ(rewrite.Begin("file.dat", "tmp.tmp"), Rewrite::BeginResult::kOk);
    EXPECT_EQ(PermissionBits("file.dat"), mode);
    ASSERT_TRUE(rewrite.target().Write("new", 3));
    ASSERT_EQ(rewrite.Commit(), Rewrite::CommitResult::kOk);
    EXPECT_EQ(ReadFile("file.dat"), "new");
    EXPECT_EQ(PermissionBits("file.dat"), mode);
  }
#endif
}

// A staged file that replaces another has its mode from the moment it is created beside it; one
// that replaces nothing is created as any new file is.
TEST(PermissionsTest, StagedFileKeepsTheModeOfTheFileItReplaces) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no permission bits";
#else
  ScratchDir scratch;
  ScopedUmask umask(kUmask);
  for (const unsigned mode : kModes) {
    SCOPED_TRACE(mode);
    OldFile("file.dat", mode);
    StagedFile staged;
    ASSERT_TRUE(staged.Create("file.dat"));
    EXPECT_EQ(PermissionBits(PartPath("file.dat")), mode);
    ASSERT_TRUE(staged.file().Write("new", 3));
    ASSERT_TRUE(staged.Commit(/*sync=*/false));
    EXPECT_EQ(ReadFile("file.dat"), "new");
    EXPECT_EQ(PermissionBits("file.dat"), mode);
  }
  StagedFile fresh;
  ASSERT_TRUE(fresh.Create("fresh.dat"));
  ASSERT_TRUE(fresh.Commit(/*sync=*/false));
  EXPECT_EQ(PermissionBits("fresh.dat"), kDefault);
#endif
}

// Mode bits that cannot be set fail the file rather than leave it open to more than the old one
// was, and leave nothing beside the path.
TEST(PermissionsTest, ModeThatCannotBeSetFailsTheNewFile) {
  ScratchDir scratch;
  ScopedUmask umask(kUmask);
  OldFile("file.dat", 0600);
  {
    platform::fault::ScopedFault fault(1, platform::fault::Op::kSetPermissions);
    Rewrite rewrite;
    EXPECT_EQ(rewrite.Begin("file.dat", "tmp.tmp"), Rewrite::BeginResult::kCannotOpenTarget);
    StagedFile staged;
    platform::fault::FailAt(1, platform::fault::Op::kSetPermissions);
    EXPECT_FALSE(staged.Create("file.dat"));
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"file.dat"});
  EXPECT_EQ(ReadFile("file.dat"), "old");
#ifndef _WIN32
  EXPECT_EQ(PermissionBits("file.dat"), 0600u);
#endif
}

// Run as root, as scripts on a server may be, the new file goes to the old one's owner and group
// too, not to root.
TEST(PermissionsTest, RootGivesTheNewFileTheOldOwnerAndGroup) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no owner of this kind";
#else
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  ScratchDir scratch;
  ScopedUmask umask(kUmask);
  const uid_t owner = 12345;
  const gid_t group = 23456;
  for (const bool staged : {false, true}) {
    SCOPED_TRACE(staged ? "staged" : "rewritten");
    OldFile("file.dat", 0640);
    ASSERT_EQ(::chown("file.dat", owner, group), 0);
    if (staged) {
      StagedFile file;
      ASSERT_TRUE(file.Create("file.dat"));
      ASSERT_TRUE(file.Commit(/*sync=*/false));
    } else {
      Rewrite rewrite;
      ASSERT_EQ(rewrite.Begin("file.dat", "tmp.tmp"), Rewrite::BeginResult::kOk);
      ASSERT_EQ(rewrite.Commit(), Rewrite::CommitResult::kOk);
    }
    struct stat st {};
    ASSERT_EQ(::stat("file.dat", &st), 0);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
#endif
}

}  // namespace
}  // namespace tzk::test
