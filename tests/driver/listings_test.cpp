// tzk list --long --human, tzk list -0 for scripts, and tzk diff as a person reads it: lines,
// order and exit status.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

using Resources = std::vector<std::pair<std::string, std::string>>;

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

// A package holding `resources`, in that order, each one's bytes after the one before.
void WritePackage(const std::string& path, const Resources& resources) {
  std::string data;
  std::vector<RawEntry> entries;
  for (const auto& [name, bytes] : resources) {
    entries.push_back(
        {name, static_cast<std::int32_t>(data.size()), static_cast<std::int32_t>(bytes.size())});
    data += bytes;
  }
  WriteFile(path, RawPackage(data, entries));
}

TEST(ListingsTest, HumanSizesRoundUpAsLsDoes) {
  ScratchDir scratch;
  // The sizes are the directory's alone: no data behind them, which list does not read.
  const struct {
    std::int32_t size;
    const char* shown;
  } cases[] = {
      {0, "0"},          {1023, "1023"},    {1024, "1.0K"},
      {1025, "1.1K"},    {1536, "1.5K"},    {10 * 1024 - 1, "10K"},
      {1048575, "1.0M"}, {20 << 20, "20M"}, {1610612736, "1.5G"},
  };
  std::vector<RawEntry> entries;
  std::string expected;
  for (const auto& c : cases) {
    const std::string name = "r" + std::to_string(entries.size());
    entries.push_back({name, 0, c.size});
    expected += "0\t" + std::string(c.shown) + "\t" + name + "\n";
  }
  WriteFile("sizes.tzk", RawPackage("", entries));
  const RunResult run = Tzk({"list", "sizes.tzk", "--long", "--human"});
  EXPECT_EQ(run.exitCode, 0) << run.error;
  EXPECT_EQ(run.output, expected + "total 9 resources, 1.6G\n");  // 1632647678 bytes
  EXPECT_EQ(run.error, "");

  WritePackage("small.tzk", {{"a", "abc"}});
  EXPECT_EQ(Tzk({"list", "small.tzk", "--human", "--long"}).output,
            "0\t3\ta\ntotal 1 resource, 3\n");
}

TEST(ListingsTest, DiffSaysEachNameThatDiffersInTheOrderOfItsBytes) {
  ScratchDir scratch;
  const std::string big = Patterned(200000, 1);  // several reads of each side
  std::string bigChanged = big;
  bigChanged.back() ^= 1;
  const struct {
    const char* what;
    Resources a;
    Resources b;
    int exitCode;
    std::string output;
  } cases[] = {
      {"identical", {{"x", "1"}, {"y", "22"}}, {{"x", "1"}, {"y", "22"}}, 0, ""},
      {"reordered", {{"x", "1"}, {"y", "22"}}, {{"y", "22"}, {"x", "1"}}, 0, ""},
      {"both empty", {}, {}, 0, ""},
      {"changed, same size", {{"x", "1"}, {"y", "2"}}, {{"x", "1"}, {"y", "3"}}, 1, "~ y\n"},
      {"changed size", {{"x", "1"}}, {{"x", "11"}}, 1, "~ x\n"},
      {"changed in the last chunk", {{"big", big}}, {{"big", bigChanged}}, 1, "~ big\n"},
      {"the same large", {{"big", big}, {"e", ""}}, {{"e", ""}, {"big", big}}, 0, ""},
      {"added and removed", {{"x", "1"}, {"y", "2"}}, {{"z", "3"}, {"y", "2"}}, 1, "- x\n+ z\n"},
      {"sorted by bytes",
       {},
       {{"\xc3\xa9", ""}, {"a", ""}, {"B", ""}, {"n\nl", ""}},
       1,
       "+ B\n+ a\n+ n\\x0Al\n+ \xc3\xa9\n"},
      {"duplicates in the same order", {{"d", "1"}, {"d", "2"}}, {{"d", "1"}, {"d", "2"}}, 0, ""},
      {"duplicates swapped", {{"d", "1"}, {"d", "2"}}, {{"d", "2"}, {"d", "1"}}, 1, "~ d\n"},
      {"one duplicate fewer", {{"d", "1"}, {"d", "1"}}, {{"d", "1"}}, 1, "~ d\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WritePackage("a.tzk", c.a);
    WritePackage("b.tzk", c.b);
    const RunResult run = Tzk({"diff", "a.tzk", "b.tzk"});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.error;
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.error, "");
  }
  // Names as stored with --raw.
  WritePackage("a.tzk", {});
  WritePackage("b.tzk", {{"n\nl", ""}});
  EXPECT_EQ(Tzk({"diff", "a.tzk", "b.tzk", "--raw"}).output, "+ n\nl\n");
}

// list -0 ends each name, as stored, with a zero byte, so that a name holding a line break reads
// back whole; a name holding a zero byte would read back as two, and is left out and said.
TEST(ListingsTest, NullListingEndsEachNameWithAZeroByte) {
  ScratchDir scratch;
  const std::string nul("ok\0evil", 7);
  WritePackage("p.tzk", {{"a\nb", "1"}, {"c d", "2"}, {nul, "3"}, {"e\x1b[31m", "4"}});
  WritePackage("clean.tzk", {{"a\nb", "1"}, {"sub/c", "2"}});
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string output;
    std::string error;
  } cases[] = {
      {{"list", "clean.tzk", "-0"}, 0, std::string("a\nb\0sub/c\0", 10), ""},
      {{"list", "clean.tzk", "--null", "--raw", "sub/*"}, 0, std::string("sub/c\0", 6), ""},
      {{"list", "p.tzk", "--null"},
       1,
       std::string("a\nb\0c d\0e\x1b[31m\0", 15),
       "tzk: name holds a zero byte, left out of the listing: ok\\x00evil\n"},
      // Matched, so not "no resource matches", but not listed either.
      {{"list", "p.tzk", "-0", "ok*"},
       1,
       "",
       "tzk: name holds a zero byte, left out of the listing: ok\\x00evil\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = Tzk(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.error, c.error);
  }
  // One listing at a time: a line or JSON listing has no zero byte to end a name with.
  EXPECT_EQ(Tzk({"list", "clean.tzk", "-0", "--long"}).exitCode, 2);
  EXPECT_EQ(Tzk({"list", "clean.tzk", "-0", "--json"}).exitCode, 2);
}

TEST(ListingsTest, DiffOfAPackageThatCannotBeReadExitsTwo) {
  ScratchDir scratch;
  WritePackage("good.tzk", {{"x", "abc"}});
  // The same name and size, its data outside the file: found only when the bytes are read.
  WriteFile("bad.tzk", RawPackage("", {{"x", 100, 3}}));
  // Empty, with its offset outside the file: there are no bytes to read, but the range is checked.
  WritePackage("empty.tzk", {{"z", ""}});
  WriteFile("far.tzk", RawPackage("", {{"z", 100, 0}}));
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"diff", "missing.tzk", "good.tzk"}, "TZK: Error opening file: missing.tzk\n"},
      {{"diff", "good.tzk", "missing.tzk", "--json"}, "TZK: Error opening file: missing.tzk\n"},
      {{"diff", "good.tzk", "bad.tzk"}, "tzk: could not read x from bad.tzk\n"},
      {{"diff", "bad.tzk", "good.tzk", "--json"}, "tzk: could not read x from bad.tzk\n"},
      {{"diff", "empty.tzk", "far.tzk"}, "tzk: could not read z from far.tzk\n"},
      {{"diff", "far.tzk", "empty.tzk"}, "tzk: could not read z from far.tzk\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult run = Tzk(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error.substr(0, c.error.size()), c.error);
  }
}

}  // namespace
}  // namespace tzk::test
