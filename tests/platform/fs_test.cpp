// The platform layer: listing order, moves that must not replace, files made without a name,
// copies, fault injection.
#include "platform/fs.h"

#include <gtest/gtest.h>

#include "platform/dir.h"
#include "tests/support/fault.h"
#include "tests/support/support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tzk::test {
namespace {

using platform::Error;
using platform::File;

// Each pair is tried both ways round, and equal names once, because sorting needs a strict order:
// exactly one of two different names comes first, and no name comes before itself.
TEST(ListedBeforeTest, FoldsAsciiLettersToUpperCaseThenComparesBytes) {
  struct Case {
    const char* before;
    const char* after;
  };
  // Where one name is the start of the other, the shorter comes first, as "abc" before "abcd". In
  // "a.txt" and "a_txt" the second byte decides: '.' is 0x2e and '_' is 0x5f.
  const Case cases[] = {
      {"a", "B"},     // folding puts case aside
      {"a_", "B"},    // the first byte decides before any later one
      {"ab", "a_b"},  // folded, 'B' (0x42) comes before '_' (0x5f)
      {"Z", "_"},     // and every letter before '_', '[' ... '`'
      {"A", "a"},     // equal when folded: bytes decide, upper case first
      {"abc", "abcd"},    {"a.txt", "a_txt"},
      {"\xe9", "\xe9x"},  // bytes above 0x7f stay as they are
      {"sub", "sub.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " < " + c.after);
    EXPECT_TRUE(platform::ListedBefore(c.before, c.after));
    EXPECT_FALSE(platform::ListedBefore(c.after, c.before));
  }
  EXPECT_FALSE(platform::ListedBefore("same", "same"));
}

// Writing "C dir/x" is what makes the directory, so the listing must show "C dir" once and not the
// file inside it.
TEST(ListDirectoryTest, ListsEveryEntryWithItsKindInOrder) {
  ScratchDir scratch;
  for (const char* name : {"b.txt", "A.TXT", "a_b", "ab", "C dir/x", ".hidden"})
    WriteFile(name, "x");
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::ListDirectory(".", &entries));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  // Folded, the second byte settles the names that begin with A: '.' (0x2e), then 'B' (0x42), then
  // '_' (0x5f), which gives "A.TXT", "ab", "a_b". The entries "." and ".." are not listed.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "A.TXT", "ab", "a_b", "b.txt", "C dir"}));
  EXPECT_EQ(entries[5].kind, platform::EntryKind::kDirectory);
  EXPECT_EQ(entries[0].kind, platform::EntryKind::kFile);

  EXPECT_FALSE(platform::ListDirectory("missing", &entries));
  EXPECT_EQ(platform::LastError(), Error::kNotFound);
}

#ifndef _WIN32
// The order is "dir", "dirlink", "filelink", "pipe", so index 1 is the link to a directory and
// index 2 the link to a file. Each has the kind of its target, while a pipe is neither file nor
// directory.
TEST(ListDirectoryTest, KindsFollowLinks) {
  ScratchDir scratch;
  WriteFile("dir/f", "f");
  fs::create_directory_symlink("dir", "dirlink");
  fs::create_symlink("dir/f", "filelink");
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::ListDirectory(".", &entries));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[1].name, "dirlink");
  EXPECT_EQ(entries[1].kind, platform::EntryKind::kDirectory);
  EXPECT_EQ(entries[2].kind, platform::EntryKind::kFile);
  EXPECT_EQ(entries[3].kind, platform::EntryKind::kOther);
}
#endif

TEST(MoveTest, NoReplaceLeavesBothFilesWhenTheDestinationExists) {
  ScratchDir scratch;
  WriteFile("from", "from bytes");
  WriteFile("to", "the only copy of something else");
  EXPECT_FALSE(platform::MoveNoReplace("from", "to"));
  EXPECT_EQ(platform::LastError(), Error::kExists);
  EXPECT_EQ(ReadFile("from"), "from bytes");
  EXPECT_EQ(ReadFile("to"), "the only copy of something else");

  ASSERT_TRUE(platform::MoveNoReplace("from", "moved"));
  EXPECT_FALSE(fs::exists("from"));
  EXPECT_EQ(ReadFile("moved"), "from bytes");

  // The move above took "from" away, so now it is the source that is missing, and the error has to
  // tell that apart from a destination in the way.
  EXPECT_FALSE(platform::MoveNoReplace("from", "again"));
  EXPECT_EQ(platform::LastError(), Error::kNotFound);
}

TEST(MoveTest, ReplaceOverwritesTheDestination) {
  ScratchDir scratch;
  WriteFile("from", "new");
  // The old contents are longer than the new, so a replacement that wrote over them without
  // cutting the file short would leave a tail to be seen.
  WriteFile("to", "old contents");
  ASSERT_TRUE(platform::MoveReplace("from", "to"));
  EXPECT_EQ(ReadFile("to"), "new");
  EXPECT_FALSE(fs::exists("from"));
}

#ifndef _WIN32
// /dev/shm is a memory file system on Linux: moves to and from it cross file systems.
TEST(MoveTest, MovesAcrossFileSystemsByCopying) {
  ScratchDir scratch;
  struct stat here {
  }, shm{};
  // Equal device numbers mean one file system, where a plain rename would do and the copying would
  // go untested.
  if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  // This path lies outside the scratch directory, so the process id keeps runs going on at the
  // same time from sharing it.
  const std::string away = "/dev/shm/tzk-move-" + std::to_string(platform::ProcessId());
  const std::string bytes(3 << 20, 'q');
  WriteFile("file", bytes);
  ASSERT_TRUE(platform::MoveNoReplace("file", away));
  EXPECT_FALSE(fs::exists("file"));
  // The first move freed this name. Filling it again makes the way back meet an existing file, and
  // the refused move must leave its source whole for the replacing move that follows.
  WriteFile("file", "in the way");
  EXPECT_FALSE(platform::MoveNoReplace(away, "file"));
  EXPECT_EQ(platform::LastError(), Error::kExists);
  EXPECT_EQ(ReadFile("file"), "in the way");
  ASSERT_TRUE(platform::MoveReplace(away, "file"));
  EXPECT_EQ(ReadFile("file"), bytes);
  EXPECT_FALSE(fs::exists(away));
}
#endif

TEST(FileTest, ReadsExactlyOrFails) {
  ScratchDir scratch;
  WriteFile("f", "0123456789");
  File file;
  ASSERT_TRUE(file.Open("f", File::Mode::kRead));
  std::int64_t size = 0;
  ASSERT_TRUE(file.Size(&size));
  EXPECT_EQ(size, 10);
  char buffer[8] = {};
  ASSERT_TRUE(file.Seek(6));
  EXPECT_FALSE(file.Read(buffer, 5));  // only 4 bytes are left
  // Seeking again means that nothing here depends on where the failed read left the position.
  ASSERT_TRUE(file.Seek(2));
  ASSERT_TRUE(file.Read(buffer, 3));
  EXPECT_EQ(std::string(buffer, 3), "234");
  EXPECT_TRUE(file.Close());

  EXPECT_FALSE(file.Open("missing", File::Mode::kRead));
  EXPECT_EQ(platform::LastError(), Error::kNotFound);
  // POSIX lets a directory be opened read-only, so the refusal has to come from Open itself and
  // not from a later read.
  fs::create_directory("dir");
  EXPECT_FALSE(file.Open("dir", File::Mode::kRead));
#ifndef _WIN32
  // Refused at once rather than waiting for a writer that never comes.
  ASSERT_EQ(mkfifo("pipe", 0600), 0);
  EXPECT_FALSE(file.Open("pipe", File::Mode::kRead));
#endif
}

TEST(FileTest, CreateNewRefusesAnExistingFile) {
  ScratchDir scratch;
  WriteFile("there", "keep me");
  File file;
  EXPECT_FALSE(file.Open("there", File::Mode::kCreateNew));
  EXPECT_EQ(platform::LastError(), Error::kExists);
  EXPECT_EQ(ReadFile("there"), "keep me");
  ASSERT_TRUE(file.Open("fresh", File::Mode::kCreateNew));
  ASSERT_TRUE(file.Write("abc", 3));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadFile("fresh"), "abc");
}

// The identity comes once from an open file and twice from a path, and the two ways must agree:
// "a" and "./a" are spelled differently but are one file.
TEST(FileTest, IdentityIsSharedByTwoPathsToOneFile) {
  ScratchDir scratch;
  WriteFile("a", "a");
  WriteFile("b", "b");
  platform::FileId a1, a2, b;
  File file;
  ASSERT_TRUE(file.Open("a", File::Mode::kRead));
  ASSERT_TRUE(file.Id(&a1));
  ASSERT_TRUE(platform::GetFileId("./a", &a2));
  ASSERT_TRUE(platform::GetFileId("b", &b));
  EXPECT_EQ(a1, a2);
  EXPECT_NE(a1, b);
}

#ifndef _WIN32
// A file made without a name takes its name only where nothing stands, whatever has appeared
// there since it was made: a file, a link (to a file or to nothing) or a directory stays as it
// was, the file is gone once closed, and nothing else is left. Where nothing stands, the file is
// whole under its name with the default mode less the umask.
TEST(UnnamedFileTest, NamedOnlyWhereNothingStands) {
  ScratchDir scratch;
  // The umask must be set before the file is made: 0666 less 027 leaves the 0640 expected below.
  ScopedUmask umask(027);
  WriteFile("victim", "the victim");
  const struct {
    const char* what;
    // The link targets are made absolute because a relative one would be resolved from "dir",
    // where the link stands, and "victim" would not be found there.
    void (*plant)();  // puts something at dir/name after the file is made
  } cases[] = {
      {"nothing", [] {}},
      {"a file", [] { WriteFile("dir/name", "planted"); }},
      {"a link to a file", [] { fs::create_symlink(fs::absolute("victim"), "dir/name"); }},
      {"a link to nothing", [] { fs::create_symlink(fs::absolute("nowhere"), "dir/name"); }},
      {"a directory", [] { fs::create_directory("dir/name"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty directory, which the count of entries at the end relies on.
    // In the first round there is nothing to remove, and that is no error.
    fs::remove_all("dir");
    fs::create_directory("dir");
    platform::Dir dir;
    ASSERT_TRUE(dir.Open("dir"));
    File file;
    if (!dir.CreateUnnamed(&file)) {
      ASSERT_EQ(platform::LastError(), Error::kUnsupported);
      GTEST_SKIP() << "no files without a name here";
    }
    EXPECT_TRUE(fs::is_empty("dir"));
    ASSERT_TRUE(file.Write("whole", 5));
    c.plant();
    // The status is taken without following links, so a link to nothing counts as something
    // standing there and not as a free name.
    const fs::file_status before = fs::symlink_status("dir/name");
    const bool named = dir.Name(&file, "name");
    if (before.type() == fs::file_type::not_found) {
      ASSERT_TRUE(named);
      // Success closes the file, whereas a refusal leaves it open and the caller has to close it.
      EXPECT_FALSE(file.IsOpen());
      EXPECT_EQ(ReadFile("dir/name"), "whole");
      struct stat st {};
      ASSERT_EQ(::lstat("dir/name", &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0640u);
      EXPECT_EQ(st.st_nlink, 1u);
    } else {
      EXPECT_FALSE(named);
      EXPECT_EQ(platform::LastError(), Error::kExists);
      EXPECT_TRUE(file.IsOpen());
      EXPECT_EQ(fs::symlink_status("dir/name").type(), before.type());
      if (before.type() == fs::file_type::regular) {
        EXPECT_EQ(ReadFile("dir/name"), "planted");
      }
      EXPECT_TRUE(file.Close());
    }
    // One entry in every case: the newly named file or what was planted, with no temporary name
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator("dir"), fs::directory_iterator()), 1);
    EXPECT_EQ(ReadFile("victim"), "the victim");
  }
}
#endif

TEST(CreateDirectoryTest, OneLevelAtATime) {
  ScratchDir scratch;
  EXPECT_TRUE(platform::CreateDirectory("one"));
  EXPECT_FALSE(platform::CreateDirectory("one"));
  EXPECT_EQ(platform::LastError(), Error::kExists);
  // The missing parent is reported, not created on the way.
  EXPECT_FALSE(platform::CreateDirectory("missing/two"));
  EXPECT_EQ(platform::LastError(), Error::kNotFound);
  EXPECT_FALSE(platform::RemoveFile("nothing"));
}

TEST(CopyRangeTest, CopiesARangeAcrossChunkBoundaries) {
  ScratchDir scratch;
  std::string bytes;
  // Each step adds two bytes, a letter and a digit, 1497964 in all. The pattern repeats only every
  // 140 bytes, so most shifts in the copied range would show.
  for (int i = 0; i < (5 << 20) / 7; ++i) bytes += "abcdefg"[i % 7] + std::to_string(i % 10);
  WriteFile("src", bytes);
  File from, to;
  ASSERT_TRUE(from.Open("src", File::Mode::kRead));
  ASSERT_TRUE(to.Open("dst", File::Mode::kWrite));
  ASSERT_TRUE(to.Write("<", 1));
  const std::int64_t offset = 12345, size = static_cast<std::int64_t>(bytes.size()) - 20000;
  EXPECT_EQ(platform::CopyRange(from, offset, size, to), platform::CopyResult::kOk);
  EXPECT_EQ(platform::CopyRange(from, 0, 0, to), platform::CopyResult::kOk);
  // Past the end of the source: a read failure, never a short copy reported as done.
  EXPECT_EQ(platform::CopyRange(from, static_cast<std::int64_t>(bytes.size()) - 1, 2, to),
            platform::CopyResult::kReadFailed);
  ASSERT_TRUE(to.Close());
  // Only the '<' and the first copy are compared, since the failed copy may have written the one
  // byte it could read before it failed.
  EXPECT_EQ(ReadFile("dst").substr(0, static_cast<std::size_t>(size) + 1),
            "<" + bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)));
}

TEST(FaultTest, FailsTheChosenCallAndNoOther) {
  ScratchDir scratch;
  WriteFile("f", "xyz");
  namespace fault = platform::fault;
  {
    // Only reads count here: the first passes, the second fails, and the third passes again
    // because the fault is not sticky. The failed call is counted too, which makes three.
    fault::ScopedFault armed(2, fault::Op::kRead);
    File file;
    char c;
    ASSERT_TRUE(file.Open("f", File::Mode::kRead));  // not a read: not counted
    EXPECT_TRUE(file.Read(&c, 1));
    EXPECT_FALSE(fault::Fired());
    EXPECT_FALSE(file.Read(&c, 1));
    EXPECT_EQ(platform::LastError(), Error::kInjected);
    EXPECT_TRUE(fault::Fired());
    EXPECT_EQ(fault::FiredOp(), fault::Op::kRead);
    EXPECT_TRUE(file.Read(&c, 1));
    EXPECT_EQ(fault::Calls(), 3u);
  }
  {
    // A sticky fault goes on failing after its first hit, so both calls fail, yet the operation
    // reported stays the first one, the move.
    fault::ScopedFault sticky(1, fault::Op::kAny, /*sticky=*/true);
    EXPECT_FALSE(platform::MoveNoReplace("f", "g"));
    EXPECT_FALSE(platform::CreateDirectory("d"));
    EXPECT_EQ(fault::FiredOp(), fault::Op::kMove);
  }
  // An injected failure comes before the call has any effect: "f" was not moved and "d" was not
  // made. With both scopes ended, no fault is left reported as fired.
  EXPECT_TRUE(fs::exists("f"));
  EXPECT_FALSE(fs::exists("d"));
  EXPECT_FALSE(fault::Fired());
}

}  // namespace
}  // namespace tzk::test
