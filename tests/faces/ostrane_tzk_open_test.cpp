// Opening packages, hostile ones included, and the lookups on an opened directory.
#include <gtest/gtest.h>
#include <tzk/package/ostrane_tzk.h>

#include <optional>

#include "tests/support/fault.h"
#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

// The tests append the path and a newline to this prefix and compare the whole output, so an extra
// line or a second warning fails them too.
const char* const kNotUsable = "TZK: Warning: Not a valid or usable tzk file: ";

// What a refused or failed Open must leave: closed, no entries, no hits. The name "a" is the one
// the fixtures in these tests store, so a directory left over from an earlier Open would be found
// here.
void ExpectEmpty(const OstraneTzk& package) {
  EXPECT_FALSE(package.IsOpen());
  EXPECT_EQ(package.GetResourceCount(), 0);
  EXPECT_TRUE(package.GetEntries().empty());
  EXPECT_FALSE(package.HasResource("a"));
}

// One object builds and another opens, so the second can know the entries only from the bytes on
// disk.
TEST(OpenTest, LoadsWhatTheBuildRecorded) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "hello");
  WriteFile("data/sub/b.txt", "bravo!!");
  WriteFile("data/sub/empty", "");
  OstraneTzk built;
  ASSERT_TRUE(built.BuildTzk("out.tzk", "data"));

  OstraneTzk package;
  CapturedOutput out;
  ASSERT_TRUE(package.Open("out.tzk"));
  EXPECT_EQ(out.text(), "");
  EXPECT_TRUE(package.IsOpen());
  EXPECT_EQ(package.GetResourceCount(), 3);
  // ASSERT, because the loop below indexes the opened entries by the built object's count.
  ASSERT_EQ(package.GetEntries().size(), built.GetEntries().size());
  for (std::size_t i = 0; i < built.GetEntries().size(); ++i) {
    const TzkEntry& got = package.GetEntries()[i];
    const TzkEntry& want = built.GetEntries()[i];
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.offset, want.offset);
    EXPECT_EQ(got.size, want.size);
    EXPECT_EQ(got.flags, 0u);
  }
}

TEST(OpenTest, StatusByteOneIsRefusedEveryOtherAccepted) {
  ScratchDir scratch;
  const std::vector<RawEntry> entries = {{"a", 0, 1}};
  // The four packages differ in the status byte alone, so a refusal can come from nothing else.
  // Values such as 2 and 255 must stay accepted.
  for (int status : {0, 1, 2, 255}) {
    SCOPED_TRACE(status);
    WriteFile("p.tzk", RawPackage("x", entries, status));
    OstraneTzk package;
    CapturedOutput out;
    const bool opened = package.Open("p.tzk");
    if (status == 1) {
      EXPECT_FALSE(opened);
      EXPECT_EQ(out.text(), std::string(kNotUsable) + "p.tzk\n");
      ExpectEmpty(package);
    } else {
      EXPECT_TRUE(opened);
      EXPECT_EQ(out.text(), "");
      EXPECT_EQ(package.GetResourceCount(), 1);
      EXPECT_TRUE(package.HasResource("a"));
    }
  }
}

// Zero bytes is a valid, open package, while a single byte is refused in MalformedFilesAreRefused.
// IsOpen is therefore what tells an empty package from a failed Open; the count is 0 in both.
TEST(OpenTest, EmptyFileIsAPackageWithoutResources) {
  ScratchDir scratch;
  WriteFile("empty.tzk", "");
  OstraneTzk package;
  CapturedOutput out;
  ASSERT_TRUE(package.Open("empty.tzk"));
  EXPECT_EQ(out.text(), "");
  EXPECT_TRUE(package.IsOpen());
  EXPECT_EQ(package.GetResourceCount(), 0);
  EXPECT_TRUE(package.GetEntries().empty());
  EXPECT_FALSE(package.HasResource(""));
  EXPECT_EQ(package.GetResourceNameAtOffset(0), nullptr);
}

TEST(OpenTest, MissingFileLeavesTheObjectEmpty) {
  ScratchDir scratch;
  WriteFile("good.tzk", RawPackage("x", {{"a", 0, 1}}));
  OstraneTzk package;
  // Loads a real entry first, so the final check shows that the failed Open dropped it, not that
  // the object was empty from the start.
  ASSERT_TRUE(package.Open("good.tzk"));
  CapturedOutput out;
  EXPECT_FALSE(package.Open("missing.tzk"));
  EXPECT_EQ(out.text(), "TZK: Error opening file: missing.tzk\n");
  ExpectEmpty(package);
}

// Each shape a damaged or hostile file can take: refused with the one warning, nothing read or
// allocated beyond the file (ASan would see it), and whatever the object held before is gone.
TEST(OpenTest, MalformedFilesAreRefused) {
  // 4 bytes of name length, 3 of name, 4 of offset and 4 of size.
  const std::string record = RawRecord({"abc", 0, 0});  // 15 bytes
  // Most rows break one field and keep the rest plausible. With name length 4 over "abc", the name
  // takes a byte of the offset and 7 of the 8 remaining bytes are left. The 4096 zeros would hold
  // 300 nameless records of 12 bytes (3600), so bounds checks alone would let them through; the
  // rule that a record needs a name refuses them.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"one byte", Bytes({0})},
      {"eight bytes", std::string(8, '\0')},
      {"negative count", RawTrailer(-1, 0)},
      {"count without records", RawTrailer(1, 0)},
      {"count past the directory", record + RawTrailer(2, 0)},
      {"huge count", RawTrailer(0x7fffffff, 0)},
      {"negative directory offset", record + RawTrailer(1, -1)},
      {"directory offset past the end", record + RawTrailer(1, 1000)},
      {"directory offset inside the trailer", record + RawTrailer(0, 16)},
      {"negative name length", Le32(-1) + "abc" + Le32(0) + Le32(0) + RawTrailer(1, 0)},
      {"name running past the directory", Le32(4) + "abc" + Le32(0) + Le32(0) + RawTrailer(1, 0)},
      {"huge name length", Le32(0x7fffffff) + "abc" + Le32(0) + Le32(0) + RawTrailer(1, 0)},
      {"a name longer than a package holds",
       RawRecord({std::string(65537, 'n'), 0, 0}) + RawTrailer(1, 0)},
      {"second record cut short", record + Le32(1) + "x" + Le32(0) + RawTrailer(2, 0)},
      {"a record without a name", record + RawRecord({"", 0, 0}) + RawTrailer(2, 0)},
      {"zeros where the records should be", std::string(4096, '\0') + RawTrailer(300, 0)},
  };
  ScratchDir scratch;
  WriteFile("good.tzk", RawPackage("x", {{"a", 0, 1}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("bad.tzk", c.bytes);
    OstraneTzk package;
    ASSERT_TRUE(package.Open("good.tzk"));
    CapturedOutput out;
    EXPECT_FALSE(package.Open("bad.tzk"));
    EXPECT_EQ(out.text(), std::string(kNotUsable) + "bad.tzk\n");
    ExpectEmpty(package);
  }
}

// A package whose directory cannot be read, whichever call fails, is reported in one line and
// leaves the object empty.
TEST(OpenTest, EveryFailingCallIsOneLineAndEmpty) {
  ScratchDir scratch;
  WriteFile("p.tzk", RawPackage("xyz", {{"a", 0, 1}, {"b", 1, 2}}));
  // An optional, so that prepare can destroy the object and construct a new one; nothing loaded in
  // one run reaches the next.
  std::optional<OstraneTzk> package;
  CapturedOutput out;
  bool opened = false;
  const auto prepare = [&] {
    package.emplace();
    out.Clear();
  };
  const auto open = [&] { opened = package->Open("p.tzk"); };
  // Called for a run in which a call was made to fail. The ASSERT leaves just this lambda, not the
  // test.
  const auto oneLine = [&](const platform::fault::FaultPoint&) {
    EXPECT_FALSE(opened);
    ASSERT_EQ(out.Lines().size(), 1u) << out.text();
    EXPECT_TRUE(out.text() == "TZK: Error opening file: p.tzk\n" ||
                out.text() == "TZK: Error reading file: p.tzk\n")
        << out.text();
    ExpectEmpty(*package);
  };
  ReportFaultPoints(platform::fault::SweepFaults(open, oneLine, {false, prepare}));
  // oneLine demands that opened be false, so true here has to come from a run without a failure,
  // which shows that the sweep got past the last call.
  EXPECT_TRUE(opened) << out.text();
}

TEST(OpenTest, HasResourceNeedsTheWholeNameInItsCase) {
  ScratchDir scratch;
  WriteFile("p.tzk", RawPackage("abc", {{"a.txt", 0, 1}, {"sub/b.txt", 1, 2}}));
  OstraneTzk package;
  EXPECT_FALSE(package.HasResource("a.txt"));  // not open
  ASSERT_TRUE(package.Open("p.tzk"));
  EXPECT_TRUE(package.HasResource("a.txt"));
  EXPECT_TRUE(package.HasResource("sub/b.txt"));
  // Near misses: other case, a prefix, the last path component alone, a trailing space, a
  // backslash as separator, and the empty name. None may be normalized into a match.
  for (const char* absent :
       {"Sub/B.txt", "sub/b", "b.txt", "sub/b.txt ", "sub\\b.txt", "", "A.TXT"}) {
    EXPECT_FALSE(package.HasResource(absent)) << absent;
  }
  // A null name is answered with false, as an absent one is.
  EXPECT_FALSE(package.HasResource(nullptr));
  package.Close();
  EXPECT_FALSE(package.HasResource("a.txt"));
}

// BuildTzk leaves the directory loaded, so lookups work without an Open. Names are relative to the
// packed folder, and the folder "x" is no resource itself.
TEST(OpenTest, HasResourceWorksOnABuiltPackage) {
  ScratchDir scratch;
  WriteFile("data/x/y.bin", "y");
  OstraneTzk package;
  ASSERT_TRUE(package.BuildTzk("out.tzk", "data"));
  EXPECT_TRUE(package.HasResource("x/y.bin"));
  EXPECT_FALSE(package.HasResource("x"));
}

TEST(OpenTest, NameAtOffset) {
  ScratchDir scratch;
  // Several ranges lie outside the 12 data bytes or have a negative size, and Open must still
  // accept them: it checks the directory, not where the data lies.
  WriteFile("p.tzk", RawPackage(std::string(12, 'd'), {
                                                          {"a", 0, 5},
                                                          {"b", 5, 7},
                                                          {"empty", 3, 0},
                                                          {"negative", 0, -5},
                                                          {"overlaps b", 6, 6},
                                                          {"near the top", 0x7ffffff0, 0x100},
                                                      }));
  OstraneTzk package;
  EXPECT_EQ(package.GetResourceNameAtOffset(0), nullptr);  // not open
  ASSERT_TRUE(package.Open("p.tzk"));
  // An entry covers offset up to, but not including, offset + size: 4 is the last byte of "a" (0 +
  // 5) and 5 is the first of "b". Offsets 6 and 11 lie in both "b" and "overlaps b", and the
  // earlier entry wins. The last row is the lowest int, written as a subtraction because
  // 2147483648 does not fit an int.
  const struct {
    int offset;
    const char* name;
  } cases[] = {
      {0, "a"},
      {3, "a"},
      {4, "a"},
      {5, "b"},
      {6, "b"},
      {11, "b"},
      {12, nullptr},
      {-1, nullptr},
      // offset + size is past 2^31 - 1: compared in 64 bits it still covers the top of the range.
      {0x7ffffff0, "near the top"},
      {0x7fffffff, "near the top"},
      {-2147483647 - 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    const char* got = package.GetResourceNameAtOffset(c.offset);
    if (c.name == nullptr) {
      EXPECT_EQ(got, nullptr) << got;
    } else {
      ASSERT_NE(got, nullptr);
      EXPECT_STREQ(got, c.name);
    }
  }
  // The entry's own string, not a copy.
  EXPECT_EQ(package.GetResourceNameAtOffset(4), package.GetEntries()[0].name.c_str());
}

}  // namespace
}  // namespace tzk::test
