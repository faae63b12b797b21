// Large trees are handled in few calls: the builder writes small files together, extraction reads
// many resources at once and creates each directory once, and rewrites copy adjacent resources as
// one run. Each test also checks the bytes, which must be those that one call per resource would
// have written.
#include <gtest/gtest.h>
#include <tzk/package/ostrane_tzk.h>

#include <algorithm>

#include "platform/fs.h"
#include "tests/support/fault.h"
#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

using Op = platform::fault::Op;

std::string Bytes(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed * 7) % 251);
  return bytes;
}

// The platform calls of kind `op` that `action` makes.
template <typename Action>
std::uint64_t CallsOf(Op op, Action action) {
  platform::fault::ScopedFault count(0, op);  // counts, never fails
  action();
  return platform::fault::Calls();
}

// Every resource of the package at `path` holds the bytes of the file of its name below `root`.
void ExpectResourcesAreFiles(const std::string& path, const fs::path& root, std::size_t count) {
  OstraneTzk package;
  ASSERT_TRUE(package.Open(path.c_str()));
  ASSERT_EQ(package.GetEntries().size(), count);
  const std::string bytes = ReadFile(path);
  std::int64_t position = 0;
  for (const TzkEntry& e : package.GetEntries()) {
    EXPECT_EQ(e.offset, position) << e.name;  // packed, in entry order
    EXPECT_TRUE(bytes.substr(e.offset, e.size) == ReadFile(root / e.name)) << e.name;
    position += e.size;
  }
}

// Small files between large ones keep their place in the package.
TEST(BulkBuildTest, SmallFilesAreWrittenTogetherInWalkOrder) {
  ScratchDir scratch;
  for (int i = 0; i < 40; ++i) WriteFile("data/a/f" + std::to_string(100 + i), Bytes(100 + i, i));
  WriteFile("data/b/large", Bytes(200 << 10, 1));  // copied straight, between gathered files
  WriteFile("data/c/small", Bytes(3, 2));
  WriteFile("data/c/zero", "");
  WriteFile("data/d/huge", Bytes(3 << 20, 3));
  OstraneTzk package;
  const std::uint64_t writes =
      CallsOf(Op::kWrite, [&] { ASSERT_TRUE(package.BuildTzk("p.tzk", "data")); });
  EXPECT_LE(writes, 12u);  // not one per file
  ExpectResourcesAreFiles("p.tzk", "data", 44);
}

class BulkExtractTest : public ::testing::Test {
 protected:
  ScratchDir scratch;
};

TEST_F(BulkExtractTest, EachDirectoryIsCreatedOnce) {
  for (const char* name : {"a/x1", "a/x2", "a/b/y1", "a/b/y2", "a/b/y3", "c/z", "top"}) {
    WriteFile(fs::path("data") / name, name);
  }
  OstraneTzk builder;
  ASSERT_TRUE(builder.BuildTzk("p.tzk", "data"));
  OstraneTzk package;
  ASSERT_TRUE(package.Open("p.tzk"));
  fs::create_directory("out");
  CapturedOutput out;
  const platform::fault::PathsAsked made(Op::kCreateDirectory);
  EXPECT_TRUE(package.ExtractMatching("", "out", false, nullptr, true));
  EXPECT_EQ(made.paths(), (std::vector<std::string>{"out/a", "out/a/b", "out/c"}));
  EXPECT_EQ(TreeContents("out"), TreeContents("data"));
}

// Packages from elsewhere may hold their data in any order and with gaps: every match comes out
// whole whatever lies around it, a small one, a large one, one read before and one after.
TEST_F(BulkExtractTest, DataInAnyOrderComesOutWhole) {
  const std::string large = Bytes((1 << 20) + 5, 4);
  const std::string data = Bytes(300, 5) + large + Bytes(70 << 10, 6);
  const std::int32_t l = static_cast<std::int32_t>(large.size());
  const std::vector<RawEntry> entries = {
      {"m/late", 300 + l + 1000, 500},
      {"m/first", 0, 10},
      {"skip/x", 10, 20},
      {"m/second", 30, 40},
      {"m/big", 300, l},
      {"m/again", 0, 300},
      {"m/gap", 300 + l + 60000, 9000},
      {"m/empty", 5, 0},
      {"m/overlap", 20, 30},
  };
  WriteFile("p.tzk", RawPackage(data, entries));
  OstraneTzk package;
  ASSERT_TRUE(package.Open("p.tzk"));
  fs::create_directory("out");
  CapturedOutput out;
  EXPECT_TRUE(package.ExtractMatching("m/", "out", true, nullptr, true));
  EXPECT_EQ(out.Lines().size(), 8u) << out.text();
  for (const RawEntry& e : entries) {
    if (e.name.rfind("m/", 0) != 0) continue;
    EXPECT_TRUE(ReadFile(fs::path("out") / e.name.substr(2)) == data.substr(e.offset, e.size))
        << e.name;
  }
  EXPECT_FALSE(fs::exists("out/x"));
}

TEST_F(BulkExtractTest, ManySmallResourcesAreReadInFewCalls) {
  for (int i = 0; i < 200; ++i) {
    WriteFile("data/d" + std::to_string(i % 4) + "/f" + std::to_string(i), Bytes(500, i));
  }
  OstraneTzk builder;
  ASSERT_TRUE(builder.BuildTzk("p.tzk", "data"));
  OstraneTzk package;
  ASSERT_TRUE(package.Open("p.tzk"));
  fs::create_directory("out");
  CapturedOutput out;
  const std::uint64_t reads = CallsOf(
      Op::kRead, [&] { EXPECT_TRUE(package.ExtractMatching("", "out", false, nullptr, true)); });
  EXPECT_LE(reads, 4u);
  EXPECT_EQ(TreeContents("out"), TreeContents("data"));
}

TEST(BulkRewriteTest, AdjacentResourcesAreCopiedAsOneRun) {
  ScratchDir scratch;
  for (int i = 0; i < 100; ++i) WriteFile("data/f" + std::to_string(1000 + i), Bytes(300 + i, i));
  OstraneTzk builder;
  ASSERT_TRUE(builder.BuildTzk("p.tzk", "data"));
  const std::string before = ReadFile("p.tzk");
  WriteFile("replacement", "the new bytes");

  OstraneTzk package;
  ASSERT_TRUE(package.Open("p.tzk"));
  package.ReplaceResource("f1050", "replacement");
  const std::uint64_t applyWrites =
      CallsOf(Op::kWrite, [&] { EXPECT_TRUE(package.ApplyReplacements(nullptr, "p.bak")); });
  // The run before, the old bytes to the backup, the new ones, the run after; two directories.
  EXPECT_LE(applyWrites, 8u);
  WriteFile("data/f1050", "the new bytes");
  ExpectResourcesAreFiles("p.tzk", "data", 100);

  const std::uint64_t restoreWrites =
      CallsOf(Op::kWrite, [&] { EXPECT_TRUE(package.RestoreBackup("p.bak")); });
  EXPECT_LE(restoreWrites, 6u);
  EXPECT_TRUE(ReadFile("p.tzk") == before);
}

}  // namespace
}  // namespace tzk::test
