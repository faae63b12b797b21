// Resource names as paths below a destination, and the index of names.
#include "format/names.h"

#include <gtest/gtest.h>
#include <tzk/package/ostrane_tzk.h>

#include <map>

#include "faces/name_index.h"
#include "platform/fs.h"

namespace tzk::test {
namespace {

using names::Rules;

TEST(NamesTest, SafeNames) {
  const struct {
    std::string name;
    bool posix;
    bool windows;
  } cases[] = {
      {"a.txt", true, true},
      {"sounds/door.wav", true, true},
      {"textures/set.v2/wall.tex", true, true},
      {".cfg", true, true},
      {"a..b/...x", true, true},
      {"a//b", true, true},
      {"a\\b", true, true},
      {"", false, false},
      {"/etc/passwd", false, false},
      {"\\windows", false, false},
      {"\\\\server\\share\\x", false, false},
      {"sub/", false, false},
      {"sub\\", false, false},
      {".", false, false},
      {"..", false, false},
      {"../x", false, false},
      {"a/../../x", false, false},
      {"a\\..\\..\\x", false, false},
      {"a/./b", false, false},
      {"a/..", false, false},
      // ":" is a character like any other on POSIX systems; on Windows a drive or a stream.
      {"C:x", true, false},
      {"c:\\x", true, false},
      {"a.txt:stream", true, false},
      {"a/b:c/d", true, false},
      {"Locale::gettext.3pm.gz", true, false},
      {":", true, false},
      {std::string("ok\0/../x", 8), false, false},
      {std::string("..\0", 3), false, false},
      // Windows opens these as devices, with or without an extension.
      {"CON", true, false},
      {"con.txt", true, false},
      {"Nul.tar.gz", true, false},
      {"aux ", true, false},
      {"PRN .log", true, false},
      {"COM1", true, false},
      {"lpt9.dat", true, false},
      {"dir/com3/x", true, false},
      {"x/LPT1", true, false},
      {"conin$", true, false},
      {"CONOUT$.txt", true, false},
      {"COM\xB9", true, false},      // COM with a superscript one, in code page 1252
      {"lpt\xB2.log", true, false},  // and two
      {"LPT\xB3", true, false},      // and three
      {"COM\xC2\xB9", true, false},  // the same in UTF-8
      {"com\xC2\xB3.x", true, false},
      {"COM\xB4", true, true},  // an acute accent: no device
      {"COM\xC2\xB4", true, true},
      {"CONIN", true, true},
      {"CONSOLE", true, true},
      {"COM0", true, true},
      {"COM10", true, true},
      {"LPT", true, true},
      {"xcon", true, true},
      {"con_x.txt", true, true},
      // Windows drops trailing dots and spaces: "a." would be written as "a", ".. " as "..".
      {"a.", true, false},
      {"dir./x", true, false},
      {"... ", true, false},
      {".. /x", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names::IsSafe(c.name, Rules::kPosix), c.posix);
    EXPECT_EQ(names::IsSafe(c.name, Rules::kWindows), c.windows);
  }
}

TEST(NamesTest, ComponentsAndJoins) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(names::Components("a/b\\c"), (V{"a", "b", "c"}));
  EXPECT_EQ(names::Components("a//b\\/\\c"), (V{"a", "b", "c"}));
  EXPECT_EQ(names::Components("a"), (V{"a"}));
  EXPECT_EQ(names::LastComponent("a/b\\c.txt"), "c.txt");
  EXPECT_EQ(names::LastComponent("a\\b/c.txt"), "c.txt");
  EXPECT_EQ(names::LastComponent("c.txt"), "c.txt");
  const std::string sep = platform::JoinPath("", "");  // the platform's separator
  EXPECT_EQ(names::JoinBelow("out", "a//b\\c"), "out" + sep + "a" + sep + "b" + sep + "c");
}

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

}  // namespace
}  // namespace tzk::test
