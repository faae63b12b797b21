// The package object's index of names (faces/name_index.h): every lookup by name goes through
// it.
#include "faces/name_index.h"

#include <gtest/gtest.h>
#include <tzk/package/ostrane_tzk.h>

#include <map>
#include <string>
#include <vector>

namespace tzk::test {
namespace {

std::vector<TzkEntry> EntriesNamed(const std::vector<std::string>& names) {
  std::vector<TzkEntry> entries;
  for (const std::string& name : names) {
    TzkEntry e;
    e.name = name;
    entries.push_back(e);
  }
  return entries;
}

TEST(NameIndexTest, FirstAndAllInEntryOrder) {
  const std::vector<TzkEntry> entries =
      EntriesNamed({"b", "a", "dup", "c", "dup", "", "dup", "A", "\xff", "a"});
  NameIndex index;
  index.Build(entries);
  EXPECT_EQ(index.First(entries, "dup"), 2);
  EXPECT_EQ(index.All(entries, "dup"), (std::vector<int>{2, 4, 6}));
  EXPECT_EQ(index.First(entries, "a"), 1);
  EXPECT_EQ(index.All(entries, "a"), (std::vector<int>{1, 9}));
  EXPECT_EQ(index.First(entries, "A"), 7);
  EXPECT_EQ(index.First(entries, ""), 5);
  EXPECT_EQ(index.First(entries, "\xff"), 8);
  EXPECT_EQ(index.First(entries, "du"), -1);
  EXPECT_TRUE(index.All(entries, "dupe").empty());
  index.Clear();
  const std::vector<TzkEntry> none;
  EXPECT_EQ(index.First(none, "a"), -1);
}

// Every name of a directory with many repeated names finds what a scan in entry order finds.
TEST(NameIndexTest, AgreesWithAScan) {
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i) {
    const int k = (i * 7919) % 3001;  // each name comes back about seven times, scattered
    names.push_back("dir" + std::to_string(k % 97) + "/f" + std::to_string(k));
  }
  std::map<std::string, std::vector<int>> scanned;
  for (std::size_t i = 0; i < names.size(); ++i) scanned[names[i]].push_back(static_cast<int>(i));
  const std::vector<TzkEntry> entries = EntriesNamed(names);
  NameIndex index;
  index.Build(entries);
  for (const auto& [name, positions] : scanned) {
    ASSERT_EQ(index.First(entries, name), positions.front()) << name;
    ASSERT_EQ(index.All(entries, name), positions) << name;
  }
  EXPECT_EQ(scanned.size(), 3001u);
}

// The small directories, whose index has one bucket or a few (AgreesWithAScan has a large
// one): names held by several entries, the empty name, and names that are not there.
TEST(NameIndexTest, SmallDirectoriesAndAbsentNames) {
  for (const int count : {0, 1, 2, 5, 17}) {
    SCOPED_TRACE(count);
    std::vector<TzkEntry> entries(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      const int pick = (i * 7919) % (count / 3 + 1);
      entries[static_cast<std::size_t>(i)].name =
          pick == 0 ? std::string() : "dir/name" + std::to_string(pick);
    }
    NameIndex index;
    index.Build(entries);
    std::map<std::string, std::vector<int>> scan;
    for (int i = 0; i < count; ++i) scan[entries[static_cast<std::size_t>(i)].name].push_back(i);
    for (const auto& [name, positions] : scan) {
      EXPECT_EQ(index.All(entries, name), positions) << name;
      EXPECT_EQ(index.First(entries, name), positions.front()) << name;
    }
    for (const char* absent : {"dir/name", "dir/name0x", "nothing", "dir/Name1"}) {
      EXPECT_EQ(index.First(entries, absent), -1) << absent;
      EXPECT_TRUE(index.All(entries, absent).empty()) << absent;
    }
  }
}

}  // namespace
}  // namespace tzk::test
