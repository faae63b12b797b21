// What every implementation of the platform layer must do alike, at the points where the
// operating systems differ by nature: which errors they report, whether a move replaces, file
// sharing, 64-bit sizes and the separator. The suite runs against posix.cpp and win32.cpp.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "platform/fs.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

using platform::Error;
using platform::File;

TEST(PortabilityTest, ErrorsSayWhatWentWrong) {
  ScratchDir scratch;
  WriteFile("file.txt", "file");
  WriteFile("dir/inner.txt", "inner");
  std::vector<platform::DirEntry> entries;
  platform::FileId id;
  File file;
  const struct {
    const char* what;
    std::function<bool()> call;
    Error error;
  } cases[] = {
      {"list a missing directory", [&] { return platform::ListDirectory("missing", &entries); },
       Error::kNotFound},
      {"list a file", [&] { return platform::ListDirectory("file.txt", &entries); },
       Error::kNotFound},
      {"list an empty path", [&] { return platform::ListDirectory("", &entries); },
       Error::kNotFound},
      {"id of a missing file", [&] { return platform::GetFileId("missing", &id); },
       Error::kNotFound},
      {"create where a directory is", [] { return platform::CreateDirectory("dir"); },
       Error::kExists},
      {"create where a file is", [] { return platform::CreateDirectory("file.txt"); },
       Error::kExists},
      {"create below a missing directory", [] { return platform::CreateDirectory("missing/sub"); },
       Error::kNotFound},
      {"remove a missing file", [] { return platform::RemoveFile("missing"); }, Error::kNotFound},
      {"move a missing file", [] { return platform::MoveNoReplace("missing", "new"); },
       Error::kNotFound},
      {"move onto a file", [] { return platform::MoveNoReplace("file.txt", "dir/inner.txt"); },
       Error::kExists},
      {"read a missing file", [&] { return file.Open("missing", File::Mode::kRead); },
       Error::kNotFound},
      {"create a file that exists", [&] { return file.Open("file.txt", File::Mode::kCreateNew); },
       Error::kExists},
      {"write below a missing directory",
       [&] { return file.Open("missing/x", File::Mode::kWrite); }, Error::kNotFound},
      {"read a directory", [&] { return file.Open("dir", File::Mode::kRead); }, Error::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::SetLastError(Error::kNone);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(platform::LastError(), c.error);
  }

  // None of the failures touched anything.
  EXPECT_EQ(TreeContents("."), (std::vector<std::pair<std::string, std::string>>{
                                   {"dir/inner.txt", "inner"}, {"file.txt", "file"}}));
}

TEST(PortabilityTest, OnlyMoveReplaceReplaces) {
  ScratchDir scratch;
  WriteFile("a", "first");
  WriteFile("b", "second");
  EXPECT_FALSE(platform::MoveNoReplace("a", "b"));
  EXPECT_EQ(ReadFile("a"), "first");
  EXPECT_EQ(ReadFile("b"), "second");
  ASSERT_TRUE(platform::MoveReplace("a", "b"));
  EXPECT_FALSE(fs::exists("a"));
  EXPECT_EQ(ReadFile("b"), "first");
  ASSERT_TRUE(platform::MoveNoReplace("b", "new name"));  // to a free name
  EXPECT_EQ(TreeContents("."),
            (std::vector<std::pair<std::string, std::string>>{{"new name", "first"}}));
}

// A move over a file that is open replaces it while its reader goes on reading the old bytes,
// or, where the system cannot do that (Windows without renames of POSIX semantics, wine), fails
// with kInUse and touches neither file.
TEST(PortabilityTest, AMoveOverAnOpenFileReplacesItOrTouchesNothing) {
  ScratchDir scratch;
  WriteFile("held", "old");
  WriteFile("new", "fresh");
  File reader;
  ASSERT_TRUE(reader.Open("held", File::Mode::kRead));
  if (platform::MoveReplace("new", "held")) {
    EXPECT_FALSE(fs::exists("new"));
    EXPECT_EQ(ReadFile("held"), "fresh");
  } else {
    EXPECT_EQ(platform::LastError(), platform::Error::kInUse);
    EXPECT_EQ(ReadFile("new"), "fresh");
    EXPECT_EQ(ReadFile("held"), "old");
  }
  char got[3];
  ASSERT_TRUE(reader.Read(got, 3));
  EXPECT_EQ(std::string(got, 3), "old");
#ifndef _WIN32
  EXPECT_FALSE(fs::exists("new"));  // POSIX renames over open files
#endif
}

TEST(PortabilityTest, FileBeingWrittenCanBeReadAndRecognised) {
  ScratchDir scratch;
  fs::create_directory("data");
  File writer;
  ASSERT_TRUE(writer.Open("data/package", File::Mode::kCreateNew));
  ASSERT_TRUE(writer.Write("bytes", 5));
  ASSERT_TRUE(writer.Sync());
  File reader;
  ASSERT_TRUE(reader.Open("data/package", File::Mode::kRead));
  platform::FileId writing, reading, byPath, other;
  ASSERT_TRUE(writer.Id(&writing));
  ASSERT_TRUE(reader.Id(&reading));
  ASSERT_TRUE(platform::GetFileId("data//package", &byPath));  // as the builder spells it
  EXPECT_EQ(writing, reading);
  EXPECT_EQ(writing, byPath);
  char got[5];
  ASSERT_TRUE(reader.Read(got, 5));
  EXPECT_EQ(std::string(got, 5), "bytes");
  EXPECT_FALSE(reader.Read(got, 1));  // the end of the file is a failure
  EXPECT_TRUE(reader.Close());
  EXPECT_TRUE(writer.Close());

  // Directories have identities too, however the path is spelt.
  ASSERT_TRUE(platform::GetFileId("data", &byPath));
  ASSERT_TRUE(platform::GetFileId("./data/", &other));
  EXPECT_EQ(byPath, other);
  EXPECT_NE(byPath, writing);
}

TEST(PortabilityTest, WriteTruncatesAndListingSkipsDotEntries) {
  ScratchDir scratch;
  WriteFile("data/old", "a longer earlier content");
  fs::create_directory("data/Sub Dir");
  File file;
  ASSERT_TRUE(file.Open("data/old", File::Mode::kWrite));
  ASSERT_TRUE(file.Write("new", 3));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadFile("data/old"), "new");
  for (const char* dir : {"data", "data/", "./data"}) {
    SCOPED_TRACE(dir);
    std::vector<platform::DirEntry> entries;
    ASSERT_TRUE(platform::ListDirectory(dir, &entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "old");
    EXPECT_EQ(entries[0].kind, platform::EntryKind::kFile);
    EXPECT_EQ(entries[1].name, "Sub Dir");
    EXPECT_EQ(entries[1].kind, platform::EntryKind::kDirectory);
  }
}

// A size past 4 GiB needs all 64 bits: cut to 32 it would read as a small file.
TEST(PortabilityTest, SizesAndSeeksPastFourGigabytes) {
  ScratchDir scratch;
  constexpr std::int64_t kFar = (std::int64_t{1} << 32) + 16;
  WriteFile("big", "");
  fs::resize_file("big", static_cast<std::uintmax_t>(kFar) + 3);  // sparse: nothing is written
  {
    std::fstream out("big", std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(kFar);
    out.write("end", 3);
    ASSERT_TRUE(out.good());
  }
  File file;
  ASSERT_TRUE(file.Open("big", File::Mode::kRead));
  std::int64_t size = 0;
  ASSERT_TRUE(file.Size(&size));
  EXPECT_EQ(size, kFar + 3);
  ASSERT_TRUE(file.Seek(kFar));
  char got[3];
  ASSERT_TRUE(file.Read(got, 3));
  EXPECT_EQ(std::string(got, 3), "end");
  EXPECT_FALSE(file.Seek(-1));
}

TEST(PortabilityTest, JoinPathUsesTheNativeSeparator) {
#ifdef _WIN32
  EXPECT_EQ(platform::JoinPath("a", "b"), "a\\b");
#else
  EXPECT_EQ(platform::JoinPath("a", "b"), "a/b");
#endif
}

}  // namespace
}  // namespace tzk::test
