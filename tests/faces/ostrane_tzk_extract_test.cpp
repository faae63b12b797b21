// Extracting resources: the three destination forms, the directory chain, pattern matching,
// hostile names and entries, failures of the copy, and a whole real tree out and back.
#include <gtest/gtest.h>
#include <tzk/package/ostrane_tzk.h>
#include <tzk/platform/output.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/fs.h"
#include "tests/support/fault.h"
#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

using Tree = std::vector<std::pair<std::string, std::string>>;

// Every file and directory below `root`, directories ending in "/", sorted; a link is listed
// under its own name.
std::vector<std::string> Listing(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    names.push_back(e.path().lexically_relative(root).generic_string() +
                    (e.is_directory() ? "/" : ""));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Dest(const std::string& dir, const std::string& rest) {
  return platform::JoinPath(dir, rest);
}

// An opened package of the given raw entries, over the data "0123456789".
void OpenRaw(OstraneTzk& package, const std::vector<RawEntry>& entries,
             const char* path = "p.tzk") {
  WriteFile(path, RawPackage("0123456789", entries));
  ASSERT_TRUE(package.Open(path));
}

int IndexOf(const OstraneTzk& package, const std::string& name) {
  const auto& e = package.GetEntries();
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (e[i].name == name) return static_cast<int>(i);
  }
  ADD_FAILURE() << name;
  return -1;
}

class ExtractTest : public ::testing::Test {
 protected:
  // A package built from a small tree, opened; "out" exists and is empty.
  void SetUp() override {
    WriteFile("data/sounds/door.wav", "door bytes");
    WriteFile("data/sounds/Wind.WAV", "wind");
    WriteFile("data/music/theme.ogg", "theme");
    WriteFile("data/top.txt", "top");
    WriteFile("data/empty.bin", "");
    OstraneTzk builder;
    ASSERT_TRUE(builder.BuildTzk("game.tzk", "data"));
    ASSERT_TRUE(package.Open("game.tzk"));
    fs::create_directory("out");
  }

  int IndexOf(const std::string& name) const { return test::IndexOf(package, name); }

  ScratchDir scratch;
  OstraneTzk package;
};

TEST_F(ExtractTest, ThreeDestinationForms) {
  CapturedOutput out;
  const int door = IndexOf("sounds/door.wav");
  ASSERT_TRUE(package.ExtractResource(door, "out", false, nullptr));
  EXPECT_EQ(Listing("out"), (std::vector<std::string>{"sounds/", "sounds/door.wav"}));
  EXPECT_EQ(ReadFile("out/sounds/door.wav"), "door bytes");

  fs::remove_all("out");
  fs::create_directory("out");
  ASSERT_TRUE(package.ExtractResource(door, "out", true, nullptr));
  ASSERT_TRUE(package.ExtractResource(IndexOf("top.txt"), "out", true, nullptr));
  EXPECT_EQ(Listing("out"), (std::vector<std::string>{"door.wav", "top.txt"}));

  fs::remove_all("out");
  fs::create_directory("out");
  for (bool flat : {false, true}) {
    ASSERT_TRUE(package.ExtractResource(door, "out", flat, "x.bin"));
    EXPECT_EQ(Listing("out"), std::vector<std::string>{"x.bin"});
    EXPECT_EQ(ReadFile("out/x.bin"), "door bytes");
  }
  EXPECT_EQ(out.text(), "");
}

TEST_F(ExtractTest, EmptyResourceIsAnEmptyFile) {
  WriteFile("out/empty.bin", "old contents");
  ASSERT_TRUE(package.ExtractResource(IndexOf("empty.bin"), "out", false, nullptr));
  EXPECT_EQ(ReadFile("out/empty.bin"), "");
}

#ifndef _WIN32
// A file made where nothing stood gets the default mode less the umask, in a directory that was
// there and in the ones the extraction makes.
TEST_F(ExtractTest, NewFilesGetTheDefaultModeLessTheUmask) {
  ScopedUmask umask(027);
  CapturedOutput out;
  ASSERT_TRUE(package.ExtractMatching("", "out", false, nullptr, true));
  ASSERT_EQ(package.GetExtractFailedCount(), 0);
  const std::vector<std::pair<std::string, std::string>> files = TreeContents("out");
  ASSERT_EQ(files.size(), 5u);
  for (const auto& [name, bytes] : files) EXPECT_EQ(PermissionBits("out/" + name), 0640u) << name;
}
#endif

TEST_F(ExtractTest, RefusedSilentlyWhenNotOpenOrOutOfRange) {
  CapturedOutput out;
  for (int index : {-1, package.GetResourceCount(), 1000}) {
    EXPECT_FALSE(package.ExtractResource(index, "out", false, nullptr)) << index;
  }
  OstraneTzk empty;
  EXPECT_FALSE(empty.ExtractResource(0, "out", false, nullptr));
  EXPECT_FALSE(empty.ExtractMatching("", "out", false, nullptr, true));
  EXPECT_EQ(out.text(), "");
  EXPECT_TRUE(Listing("out").empty());
}

TEST_F(ExtractTest, MissingDestDirIsNeverCreated) {
  const int door = IndexOf("sounds/door.wav");
  for (bool flat : {false, true}) {
    for (const char* destName : {static_cast<const char*>(nullptr), "x.bin"}) {
      CapturedOutput out;
      EXPECT_FALSE(package.ExtractResource(door, "missing", flat, destName));
      const std::string dest = destName != nullptr ? Dest("missing", destName)
                               : flat              ? Dest("missing", "door.wav")
                                                   : Dest(Dest("missing", "sounds"), "door.wav");
      EXPECT_EQ(out.text(), "TZK: Error opening extraction destination file: " + dest + "\n");
      EXPECT_FALSE(fs::exists("missing"));
    }
  }
}

// Every component but the last is a directory, dots or not; the last is always the file.
TEST(ExtractChainTest, DirectoriesWithDotsAndFilesWithout) {
  ScratchDir scratch;
  WriteFile("data/textures/set.v2/wall.tex", "wall");
  WriteFile("data/docs/README", "docs readme");
  WriteFile("data/README", "readme");
  WriteFile("data/a/b/c/d/e.f/g", "deep");
  OstraneTzk package;
  ASSERT_TRUE(package.BuildTzk("p.tzk", "data"));
  ASSERT_TRUE(package.Open("p.tzk"));
  fs::create_directories("out/textures");  // already there: the chain goes on past it
  CapturedOutput out;
  for (int i = 0; i < package.GetResourceCount(); ++i) {
    EXPECT_TRUE(package.ExtractResource(i, "out", false, nullptr)) << i;
  }
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(TreeContents("out"), TreeContents("data"));
}

TEST(ExtractChainTest, BackslashesAndRepeatedSeparatorsSplitTheName) {
  ScratchDir scratch;
  OstraneTzk package;
  OpenRaw(package, {{"a\\b\\c.txt", 0, 3}, {"x//y\\/z", 3, 2}});
  fs::create_directory("out");
  ASSERT_TRUE(package.ExtractResource(0, "out", false, nullptr));
  ASSERT_TRUE(package.ExtractResource(1, "out", false, nullptr));
  ASSERT_TRUE(package.ExtractResource(0, "out", true, nullptr));
  EXPECT_EQ(Listing("out"),
            (std::vector<std::string>{"a/", "a/b/", "a/b/c.txt", "c.txt", "x/", "x/y/", "x/y/z"}));
  EXPECT_EQ(ReadFile("out/a/b/c.txt"), "012");
  EXPECT_EQ(ReadFile("out/x/y/z"), "34");
}

#ifndef _WIN32
// On POSIX systems ":" is a character like any other: a name holding one is extracted as it is,
// and a "\\" after it separates as anywhere.
TEST(ExtractChainTest, ColonsAreOrdinaryOnPosix) {
  ScratchDir scratch;
  OstraneTzk package;
  OpenRaw(package, {{"Locale::gettext.3pm", 0, 2}, {"c:\\drive.txt", 2, 1}, {"a:b/f.txt:s", 3, 1}});
  fs::create_directory("out");
  CapturedOutput out;
  for (int i = 0; i < package.GetResourceCount(); ++i) {
    EXPECT_TRUE(package.ExtractResource(i, "out", false, nullptr)) << i;
  }
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(Listing("out"), (std::vector<std::string>{"Locale::gettext.3pm", "a:b/", "a:b/f.txt:s",
                                                      "c:/", "c:/drive.txt"}));
  EXPECT_EQ(ReadFile("out/Locale::gettext.3pm"), "01");
}
#endif

// A name from a package that would leave the destination, or name a device, is refused in one
// line, in both forms that use it, and nothing at all is written.
TEST(ExtractHostileTest, UnsafeNamesWriteNothing) {
  const std::string names[] = {
      "/abs.txt",
      "\\abs.txt",
      "../up.txt",
      "a/../../up.txt",
      "a\\..\\..\\up.txt",
      "./here.txt",
      "a/./b.txt",
      "..",
      ".",
      "dir/",
      std::string("nul\0/../up.txt", 14),
#ifdef _WIN32
      "C:drive.txt",
      "c:\\drive.txt",
      "file.txt:stream",
      "CON",
      "aux.txt",
      "dir/lpt1/x.txt",
      "trailing.",
#endif
  };
  ScratchDir scratch;
  fs::create_directories("work/out");
  fs::current_path("work");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    OstraneTzk package;
    OpenRaw(package, {{name, 0, 4}}, "../p.tzk");
    for (bool flat : {false, true}) {
      CapturedOutput out;
      EXPECT_FALSE(package.ExtractResource(0, "out", flat, nullptr));
      // Shown whole: a zero byte inside it as \x00, not as the end of the name.
      EXPECT_EQ(out.text(),
                "TZK: Unsafe resource name, not extracted: " + platform::Escaped(name) + "\n");
    }
    EXPECT_EQ(Listing(".."), (std::vector<std::string>{"p.tzk", "work/", "work/out/"}));
    // A name the caller gives is used as given: the package's name plays no part then.
    EXPECT_TRUE(package.ExtractResource(0, "out", false, "given.bin"));
    EXPECT_EQ(ReadFile("out/given.bin"), "0123");
    fs::remove("out/given.bin");
  }
}

// An entry whose bytes do not lie inside the package opens, but its extraction is refused in one
// line before anything is read, allocated or written.
TEST(ExtractHostileTest, DataOutsideThePackageWritesNothing) {
  const RawEntry entries[] = {
      {"d/negative-offset", -1, 2},       {"d/negative-size", 2, -1},
      {"d/past-the-end", 45, 1},          {"d/runs-past-the-end", 0, 51},
      {"d/huge", 0x7fffff00, 0x7fffff00}, {"d/huge-size", 0, 0x7fffffff},
  };
  ScratchDir scratch;
  fs::create_directory("out");
  WriteFile("out/existing.bin", "keep me");
  for (const RawEntry& entry : entries) {
    SCOPED_TRACE(entry.name);
    OstraneTzk package;
    OpenRaw(package, {entry});
    for (const char* destName : {static_cast<const char*>(nullptr), "existing.bin"}) {
      CapturedOutput out;
      EXPECT_FALSE(package.ExtractResource(0, "out", false, destName));
      EXPECT_EQ(out.text(),
                "TZK: Resource data lies outside the package file: " + entry.name + "\n");
    }
    EXPECT_EQ(Listing("out"), std::vector<std::string>{"existing.bin"});
    EXPECT_EQ(ReadFile("out/existing.bin"), "keep me");
  }
}

// Up to the last byte of the file is inside: directory and trailer are bytes of the package too.
TEST(ExtractHostileTest, DataUpToTheEndOfTheFileIsInside) {
  ScratchDir scratch;
  OstraneTzk package;
  const std::string bytes = RawPackage("0123456789", {{"tail", 0, 35}});
  ASSERT_EQ(bytes.size(), 35u);
  WriteFile("p.tzk", bytes);
  ASSERT_TRUE(package.Open("p.tzk"));
  ASSERT_TRUE(package.ExtractResource(0, ".", false, "tail.bin"));
  EXPECT_EQ(ReadFile("tail.bin"), bytes);
}

TEST_F(ExtractTest, PackageGoneLeavesTheDestinationAlone) {
  fs::remove("game.tzk");
  WriteFile("out/x.bin", "user data");
  CapturedOutput out;
  EXPECT_FALSE(package.ExtractResource(IndexOf("sounds/door.wav"), "out", false, "x.bin"));
  EXPECT_FALSE(package.ExtractResource(IndexOf("sounds/door.wav"), "out", false, nullptr));
  EXPECT_EQ(out.Lines(),
            (std::vector<std::string>{"TZK: Error opening file for extraction: game.tzk",
                                      "TZK: Error opening file for extraction: game.tzk"}));
  EXPECT_EQ(Listing("out"), std::vector<std::string>{"x.bin"});
  EXPECT_EQ(ReadFile("out/x.bin"), "user data");
}

TEST_F(ExtractTest, NeverWritesOverThePackageItself) {
  const std::string before = ReadFile("game.tzk");
  CapturedOutput out;
  EXPECT_FALSE(package.ExtractResource(0, ".", false, "game.tzk"));
  EXPECT_EQ(out.text(), "TZK: Extraction destination is the package file itself: " +
                            Dest(".", "game.tzk") + "\n");
  EXPECT_EQ(ReadFile("game.tzk"), before);
  // Nor through a name inside it.
  OstraneTzk inner;
  OpenRaw(inner, {{"inner.tzk", 0, 3}}, "out/inner.tzk");
  const std::string innerBytes = ReadFile("out/inner.tzk");
  EXPECT_FALSE(inner.ExtractResource(0, "out", false, nullptr));
  EXPECT_EQ(ReadFile("out/inner.tzk"), innerBytes);
}

// A Built object has no package path: nothing can be read, so nothing is written.
TEST(ExtractBuiltTest, RefusedInOneLine) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "aaa");
  fs::create_directory("out");
  OstraneTzk package;
  ASSERT_TRUE(package.BuildTzk("p.tzk", "data"));
  CapturedOutput out;
  EXPECT_FALSE(package.ExtractResource(0, "out", false, nullptr));
  EXPECT_TRUE(package.ExtractMatching("a", "out", false, nullptr, true));
  const std::string refusal = "TZK: Package was built, not opened: no file to extract from: a.txt";
  EXPECT_EQ(out.Lines(), (std::vector<std::string>{refusal, "Extracting: a.txt", refusal}));
  EXPECT_TRUE(Listing("out").empty());
}

TEST_F(ExtractTest, MatchingIsCaseInsensitiveOverTheWholeName) {
  const struct {
    const char* pattern;
    std::vector<std::string> extracted;
  } cases[] = {
      {"WAV", {"sounds/door.wav", "sounds/Wind.WAV"}},
      {"sounds/", {"sounds/door.wav", "sounds/Wind.WAV"}},
      {"S/D", {"sounds/door.wav"}},
      {"", {"empty.bin", "music/theme.ogg", "sounds/door.wav", "sounds/Wind.WAV", "top.txt"}},
      {"nothing", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    fs::remove_all("out");
    fs::create_directory("out");
    CapturedOutput out;
    EXPECT_TRUE(package.ExtractMatching(c.pattern, "out", false, nullptr, true));
    std::vector<std::string> lines;
    for (const std::string& name : c.extracted) lines.push_back("Extracting: " + name);
    EXPECT_EQ(out.Lines(), lines);
    Tree want;
    for (const std::string& name : c.extracted) want.emplace_back(name, ReadFile("data/" + name));
    std::sort(want.begin(), want.end());
    EXPECT_EQ(TreeContents("out"), want);
  }
}

TEST_F(ExtractTest, MatchingOneStopsAtTheFirstMatchEvenWhenItFails) {
  CapturedOutput out;
  EXPECT_TRUE(package.ExtractMatching("wav", "out", true, nullptr, false));
  EXPECT_EQ(out.Lines(), std::vector<std::string>{"Extracting: sounds/door.wav"});
  EXPECT_EQ(Listing("out"), std::vector<std::string>{"door.wav"});

  out.Clear();
  EXPECT_TRUE(package.ExtractMatching("wav", "missing", true, nullptr, false));
  EXPECT_EQ(out.Lines(),
            (std::vector<std::string>{
                "Extracting: sounds/door.wav",
                "TZK: Error opening extraction destination file: " + Dest("missing", "door.wav"),
            }));
}

TEST_F(ExtractTest, MatchingAllToOneNameKeepsTheLast) {
  CapturedOutput out;
  EXPECT_TRUE(package.ExtractMatching("wav", "out", false, "one.bin", true));
  // The second match writes over the first, and says so.
  ASSERT_EQ(out.Lines().size(), 3u);
  EXPECT_EQ(out.Lines()[2], "TZK: Warning: Writes over a file this extraction wrote before: " +
                                platform::JoinPath("out", "one.bin"));
  EXPECT_EQ(Listing("out"), std::vector<std::string>{"one.bin"});
  EXPECT_EQ(ReadFile("out/one.bin"), "wind");
}

// Names that differ only in case are one file where the file system ignores case (Windows):
// the later one writes over the earlier, and says so. Where case counts, each is its own file.
TEST(ExtractCaseTest, NamesThatLandOnOneFileAreToldOf) {
  ScratchDir scratch;
  OstraneTzk package;
  OpenRaw(package, {{"a.txt", 0, 1}, {"A.TXT", 1, 1}, {"Sub/same", 2, 1}, {"sub/same", 3, 1}});
  fs::create_directory("out");
  CapturedOutput out;
  EXPECT_TRUE(package.ExtractMatching("", "out", false, nullptr, true));
  std::vector<std::string> warnings;
  for (const std::string& line : out.Lines()) {
    if (line.rfind("TZK: Warning: Writes over a file this extraction wrote before: ", 0) == 0) {
      warnings.push_back(line.substr(line.rfind(' ') + 1));
    }
  }
#ifdef _WIN32
  EXPECT_EQ(warnings, (std::vector<std::string>{"out\\A.TXT", "out\\sub\\same"}));
  EXPECT_EQ(Listing("out").size(), 3u);  // a.txt, Sub/ and Sub/same
#else
  EXPECT_EQ(warnings, std::vector<std::string>{});
  EXPECT_EQ(Listing("out").size(), 6u);
#endif
}

// ExtractMatching reads every match through one handle on the package, opened once.
TEST_F(ExtractTest, MatchingOpensThePackageOnce) {
  CapturedOutput out;
  const platform::fault::PathsAsked opened(platform::fault::Op::kOpen);
  EXPECT_TRUE(package.ExtractMatching("", "out", true, nullptr, true));
  EXPECT_EQ(opened.Count("game.tzk"), 1u);
  EXPECT_EQ(out.Lines().size(), 5u) << out.text();
  EXPECT_EQ(Listing("out"), (std::vector<std::string>{"Wind.WAV", "door.wav", "empty.bin",
                                                      "theme.ogg", "top.txt"}));
}

// A name that no running process of this system has, for the staged files of a killed run:
// beyond what Linux gives out, and not a multiple of 4, which every Windows one is.
constexpr const char* kEndedPid = "999999999";

// The name of the file that `name` is a staged file of (NAME.partPID-XXXXXXXX) with `pid`, or
// "" when it is none.
std::string StagedOf(const std::string& name, const std::string& pid) {
  const std::string mark = ".part" + pid + "-";
  const std::size_t at = name.rfind(mark);
  if (at == std::string::npos || at == 0 || name.size() != at + mark.size() + 8) return "";
  for (std::size_t i = at + mark.size(); i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i])) && (name[i] < 'a' || name[i] > 'f')) {
      return "";
    }
  }
  return name.substr(0, at);
}

// Every platform call of an extraction fails in turn, alone and with every call after it (a disk
// that stays full): into a new directory, over a file already there, and where a killed run left
// a staged file. Each failure is one line; every file under a resource's name is the earlier
// file byte for byte or the resource whole; the staged file left by the killed run is there or
// gone; and no staged file of this run is left, but when removing it failed too.
TEST(ExtractFaultTest, EveryFailingCallLeavesNoShortFileAndNothingStaged) {
  ScratchDir scratch;
  std::string big(3000000, '\0');  // more than one copy chunk
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
  WriteFile("data/sub/dir/big.bin", big);
  WriteFile("data/r.bin", "the new r");
  OstraneTzk package;
  ASSERT_TRUE(package.BuildTzk("p.tzk", "data"));
  ASSERT_TRUE(package.Open("p.tzk"));
  const std::string left = std::string("r.bin.part") + kEndedPid + "-0123abcd";
  const std::string pid = std::to_string(platform::ProcessId());
  const struct {
    const char* what;
    Tree before;    // below "out"
    bool matching;  // ExtractMatching of all, else ExtractResource of big.bin
  } cases[] = {
      {"a new file", {}, false},
      {"over an earlier file", {{"sub/dir/big.bin", "the earlier file"}}, false},
      {"all, beside a staged file of a killed run",
       {{"r.bin", "the earlier r"}, {left, "left by a killed run"}},
       true},
  };
  for (const auto& c : cases) {
    for (const bool sticky : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (sticky ? ", every call from then on" : ", alone"));
      int failures = 0;
      CapturedOutput out;
      bool whole = false;
      const auto prepare = [&] {
        fs::remove_all("out");
        fs::create_directory("out");
        for (const auto& [name, bytes] : c.before) WriteFile("out/" + name, bytes);
        out.Clear();
      };
      const auto extract = [&] {
        const bool ok = c.matching ? package.ExtractMatching("", "out", false, nullptr, true)
                                   : package.ExtractResource(IndexOf(package, "sub/dir/big.bin"),
                                                             "out", false, nullptr);
        whole = ok && (!c.matching || package.GetExtractFailedCount() == 0);
      };
      const auto leftWhole = [&](const platform::fault::FaultPoint&) {
        failures += !whole;
        // Each failure said one line of its own.
        std::size_t said = 0;
        for (const std::string& line : out.Lines()) {
          if (line.rfind("Extracting: ", 0) == 0) continue;
          EXPECT_EQ(line.rfind("TZK: ", 0), 0u) << line;
          ++said;
        }
        const std::size_t failed =
            c.matching ? static_cast<std::size_t>(package.GetExtractFailedCount()) : !whole;
        EXPECT_EQ(said, failed) << out.text();
        for (const auto& [name, bytes] : TreeContents("out")) {
          SCOPED_TRACE(name);
          if (name == "sub/dir/big.bin" || name == "r.bin") {
            const std::string wanted = name == "r.bin" ? "the new r" : big;
            bool earlier = false;
            for (const auto& [was, wasBytes] : c.before)
              earlier |= was == name && wasBytes == bytes;
            EXPECT_TRUE(bytes == wanted || earlier);
          } else if (name == left) {
            EXPECT_EQ(bytes, "left by a killed run");
          } else {
            // Only a staged file whose removal failed too.
            EXPECT_TRUE(sticky) << name;
            EXPECT_NE(StagedOf(fs::path(name).filename().string(), pid), "") << name;
          }
        }
        if (whole) {
          EXPECT_EQ(ReadFile("out/sub/dir/big.bin"), big);
        }
      };
      const std::uint64_t points =
          platform::fault::SweepFaults(extract, leftWhole, {sticky, prepare});
      ASSERT_TRUE(whole) << out.text();
      EXPECT_EQ(out.Lines().size(), c.matching ? 2u : 0u) << out.text();
      Tree want = {{"sub/dir/big.bin", big}};
      if (c.matching) want.emplace_back("r.bin", "the new r");
      std::sort(want.begin(), want.end());
      EXPECT_EQ(TreeContents("out"), want);
      if (!sticky) ReportFaultPoints(points);
      EXPECT_GT(failures, 5);
    }
  }
}

// What a killed extraction left is removed by the next extraction into the same place, and only
// that: a regular file named as a staged file of a resource extracted into that directory, by a
// process that has ended. Only the directories written to that were there before are listed.
TEST(ExtractLeftoversTest, OnlyStagedFilesOfEndedRunsOfTheseResourcesAreRemoved) {
  ScratchDir scratch;
  WriteFile("data/top.bin", "top");
  WriteFile("data/sub/r.bin", "r");
  WriteFile("data/made/n.bin", "n");
  OstraneTzk package;
  ASSERT_TRUE(package.BuildTzk("p.tzk", "data"));
  ASSERT_TRUE(package.Open("p.tzk"));
  const std::string ended = kEndedPid;
  const std::string live = std::to_string(platform::ProcessId());
  const std::vector<std::string> removed = {
      "top.bin.part" + ended + "-0123abcd",
      "sub/r.bin.part" + ended + "-89abcdef",
      "sub/r.bin.part" + ended + "-00000000",
  };
  const std::vector<std::string> kept = {
      "sub/r.bin.part" + live + "-0123abcd",         // its run is this one, alive
      "sub/r.bin.part" + ended + "-0123ABCD",        // not lowercase
      "sub/r.bin.part" + ended + "-0123abc",         // seven digits
      "sub/r.bin.part" + ended + "-0123abcd0",       // nine
      "sub/r.bin.part-0123abcd",                     // no process
      "sub/r.bin.part9x9-0123abcd",                  // not a number
      "sub/r.bin.part" + ended + "0123abcd",         // no dash
      "sub/r.bin" + ended + "-0123abcd",             // no .part
      "sub/other.bin.part" + ended + "-0123abcd",    // no such resource
      "sub/top.bin.part" + ended + "-0123abcd",      // extracted elsewhere
      "r.bin.part" + ended + "-0123abcd",            // the same
      "untouched/r.bin.part" + ended + "-0123abcd",  // a directory not written to
  };
  for (const bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "links followed" : "through handles");
    fs::remove_all("out");
    for (const std::string& name : removed) WriteFile("out/" + name, "left");
    for (const std::string& name : kept) WriteFile("out/" + name, "kept");
    const std::string dirLike = "sub/r.bin.part" + ended + "-fedcba98";
    fs::create_directories("out/" + dirLike);
#ifndef _WIN32
    WriteFile("target", "what the link leads to");
    const std::string linkLike = "sub/r.bin.part" + ended + "-76543210";
    fs::create_symlink(fs::absolute("target"), "out/" + linkLike);
#endif
    package.SetExtractFollowsLinks(follow);
    CapturedOutput out;
    {
      const platform::fault::PathsAsked listed(platform::fault::Op::kList);
      EXPECT_TRUE(package.ExtractMatching("", "out", false, nullptr, true));
      std::vector<std::string> dirs = listed.paths();
      std::sort(dirs.begin(), dirs.end());
      // Not out/made, which this extraction made, nor out/untouched, which it did not write to.
      EXPECT_EQ(dirs, (std::vector<std::string>{"out", "out/sub"}));
    }
    EXPECT_EQ(package.GetExtractFailedCount(), 0) << out.text();
    std::vector<std::string> want = {"made/",   "made/n.bin", "sub/",       "sub/r.bin",
                                     "top.bin", "untouched/", dirLike + "/"};
    want.insert(want.end(), kept.begin(), kept.end());
#ifndef _WIN32
    want.push_back(linkLike);
    EXPECT_EQ(ReadFile("target"), "what the link leads to");
#endif
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Listing("out"), want);
    for (const std::string& name : kept) EXPECT_EQ(ReadFile("out/" + name), "kept") << name;
    EXPECT_EQ(ReadFile("out/sub/r.bin"), "r");
  }
  package.SetExtractFollowsLinks(false);
}

TEST(ExtractFaultTest, ReadAndWriteErrorsNameWhatFailed) {
  ScratchDir scratch;
  WriteFile("data/r.bin", std::string(100, 'r'));
  OstraneTzk package;
  ASSERT_TRUE(package.BuildTzk("p.tzk", "data"));
  ASSERT_TRUE(package.Open("p.tzk"));
  const struct {
    platform::fault::Op op;
    std::string message;
  } cases[] = {
      {platform::fault::Op::kRead, "TZK: Error reading file for extraction: p.tzk\n"},
      {platform::fault::Op::kWrite,
       "TZK: Error writing extraction destination file: " + Dest(".", "r.bin") + "\n"},
      {platform::fault::Op::kClose,
       "TZK: Error writing extraction destination file: " + Dest(".", "r.bin") + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::fault::OpName(c.op));
    CapturedOutput out;
    platform::fault::ScopedFault fault(1, c.op);
    EXPECT_FALSE(package.ExtractResource(0, ".", false, nullptr));
    EXPECT_EQ(out.text(), c.message);
    EXPECT_FALSE(fs::exists("r.bin"));
  }
}

// Copies every regular file below `from` to `to`. Of names that differ only in case (system
// headers have some), only the first is copied, so that the copy is the same tree on file
// systems that ignore case.
void CopyTree(const fs::path& from, const fs::path& to) {
  std::set<std::string> seen;
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    if (!e.is_regular_file()) continue;
    const std::string rel = fs::relative(e.path(), from).generic_string();
    std::string folded = rel;
    for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!seen.insert(folded).second) continue;
    WriteFile(to / rel, ReadFile(e.path()));
  }
}

// A directory of system headers, copied first so that the test does not depend on the machine's
// files changing under it, packed, and extracted whole both ways.
TEST(ExtractTreeTest, RealTreeComesBackFileForFile) {
  std::error_code ignored;
  fs::path source;
  // Under wine the machine's own files are on another drive than the working directory.
  for (const char* candidate : {TZK_HOST_ROOT "/usr/include/linux", TZK_HOST_ROOT "/usr/include",
                                TZK_SOURCE_DIR "/package"}) {
    if (fs::is_directory(candidate, ignored)) {
      source = candidate;
      break;
    }
  }
  if (source.empty()) GTEST_SKIP() << "no directory tree to copy";
  ScratchDir scratch;
  CopyTree(source, "tree");
  const Tree original = TreeContents("tree");
  ASSERT_GT(original.size(), 10u);

  OstraneTzk package;
  ASSERT_TRUE(package.BuildTzk("tree.tzk", "tree"));
  ASSERT_TRUE(package.Open("tree.tzk"));
  ASSERT_EQ(static_cast<std::size_t>(package.GetResourceCount()), original.size());

  fs::create_directories("one");
  fs::create_directories("all");
  CapturedOutput out;
  for (int i = 0; i < package.GetResourceCount(); ++i) {
    ASSERT_TRUE(package.ExtractResource(i, "one", false, nullptr)) << i;
  }
  EXPECT_EQ(out.text(), "");
  EXPECT_TRUE(package.ExtractMatching("", "all", false, nullptr, true));
  EXPECT_EQ(out.Lines().size(), original.size());
  EXPECT_EQ(TreeContents("one"), original);
  EXPECT_EQ(TreeContents("all"), original);
}

}  // namespace
}  // namespace tzk::test
