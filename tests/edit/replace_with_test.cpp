// ReplaceWith of the core: a resource takes contents made while the package is written, in place,
// to a target or by a patch, with a backup that Restore takes back; contents that are not what
// they said, and every failing platform call, change nothing.
#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include <optional>

#include "tests/support/fault.h"
#include "tests/support/opened.h"
#include "tests/support/raw_package.h"
#include "tests/support/rewrite_faults.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

// a (5 bytes), b (7 bytes), c (2 bytes).
const std::string kAbc = RawPackage("aaaaabbbbbbbcc", {{"a", 0, 5}, {"b", 5, 7}, {"c", 12, 2}});
// The backup holds only the replaced resource, so b's old seven bytes begin at offset 0 here, not
// at 5 as in kAbc.
const std::string kBackup = RawPackage("bbbbbbb", {{"b", 0, 7}});

// `bytes` handed out in pieces of at most three bytes; `calls` counts the writes.
tzk::Contents Made(const std::string& bytes, int* calls = nullptr, std::int64_t size = -1) {
  // The type needs its tzk:: prefix, since plain Contents in these tests is the support function
  // that lists a package as text.
  tzk::Contents contents;
  // A size of 0 or more is passed on as given, even when it differs from what write hands out, so
  // a caller can make contents that misstate their length. A negative size means the real length.
  contents.size = size < 0 ? static_cast<std::int64_t>(bytes.size()) : size;
  // The bytes are captured by copy because the callback runs after Made has returned; calls stays
  // a pointer, so the caller's counter must outlive the contents.
  contents.write = [bytes, calls](const ContentSink& sink) -> Result<void> {
    if (calls != nullptr) ++*calls;
    // "BBBB" goes out as "BBB" and then "B"; empty bytes never reach the sink. A sink that returns
    // false ends the writing at once with an Error.
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
      if (!sink(bytes.data() + at, std::min<std::size_t>(3, bytes.size() - at))) {
        return Error{};
      }
    }
    return {};
  };
  return contents;
}

TEST(CoreReplaceWithTest, MadeContentsTakeTheResourcesPlaceWhereverThePackageIsWritten) {
  struct Case {
    const char* name;
    bool target, patch;
  };
  const Case cases[] = {
      {"in place", false, false}, {"to a target", true, false}, {"by a patch", false, true}};
  ScratchDir scratch;
  CapturedOutput out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("p.tzk", kAbc);
    std::error_code ignored;
    // A backup left by the previous case would otherwise satisfy the check of b.bak below.
    fs::remove("b.bak", ignored);
    Package package = OpenOk("p.tzk");
    ReplaceOptions options;
    options.backup = "b.bak";
    if (c.target) options.target = "out.tzk";
    options.patch = c.patch;
    int calls = 0;
    ASSERT_TRUE(ReplaceWith(package, "b", Made("BBBB", &calls), options));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ReadFile("b.bak"), kBackup);
    const std::string written = c.target ? "out.tzk" : "p.tzk";
    // The package is reopened from disk and compared by names and contents, so the check holds for
    // a patch too, whatever layout that leaves.
    EXPECT_EQ(Contents(OpenOk(written)), "a=aaaaa b=BBBB c=cc");
    if (c.target) {
      EXPECT_EQ(ReadFile("p.tzk"), kAbc);
      // With a target the source was not rewritten, so there is nothing in it to restore.
      continue;
    }
    // The Package describes the new package, and the backup undoes the replace.
    EXPECT_EQ(Contents(package), "a=aaaaa b=BBBB c=cc");
    ASSERT_TRUE(Restore(package, "b.bak"));
    EXPECT_EQ(Contents(OpenOk("p.tzk")), "a=aaaaa b=bbbbbbb c=cc");
    EXPECT_FALSE(fs::exists("tmp.tzk"));
  }
  EXPECT_EQ(out.text(), "");
}

TEST(CoreReplaceWithTest, EveryResourceOfTheNameTakesTheContents) {
  ScratchDir scratch;
  // Both resources named b point at the same three bytes, offset 0 and length 3.
  WriteFile("p.tzk", RawPackage("bbbcc", {{"b", 0, 3}, {"c", 3, 2}, {"b", 0, 3}}));
  Package package = OpenOk("p.tzk");
  int calls = 0;
  ASSERT_TRUE(ReplaceWith(package, "b", Made("new", &calls)));
  // The contents are made once for each resource of the name, even where the old bytes were
  // shared, so write must be able to run more than once.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(Contents(OpenOk("p.tzk")), "b=new c=cc b=new");
}

TEST(CoreReplaceWithTest, ContentsThatAreNotWhatTheySaidChangeNothing) {
  Error own;
  own.code = ErrorCode::kReadError;
  own.subject = Subject::kPackage;
  own.path = "where the contents come from";
  tzk::Contents failing;
  failing.size = 3;
  // The Error returned by write must come back from ReplaceWith with its own code, subject and
  // path, not reworded as a fault of resource b.
  failing.write = [&own](const ContentSink&) -> Result<void> { return own; };
  tzk::Contents noWrite;
  noWrite.size = 3;
  tzk::Contents negative = Made("");
  // Set after the call, because Made would take -1 as a request for the real length.
  negative.size = -1;
  struct Case {
    const char* name;
    std::string resource;
    tzk::Contents contents;
    bool patch;
    ErrorCode code;
    Subject subject;
    std::string path;
  };
  // With 3 said, "four" arrives as "fou" and "r", one byte too many; with 4 said, "two" ends one
  // byte short. Both give kChanged, with the resource's name as the path.
  const Case cases[] = {
      {"no resource of the name", "zz", Made("new"), false, ErrorCode::kNotFound, Subject::kPackage,
       "p.tzk"},
      {"more bytes than said", "b", Made("four", nullptr, 3), false, ErrorCode::kChanged,
       Subject::kResourceFile, "b"},
      {"fewer bytes than said", "b", Made("two", nullptr, 4), false, ErrorCode::kChanged,
       Subject::kResourceFile, "b"},
      {"fewer bytes, by a patch", "b", Made("two", nullptr, 4), true, ErrorCode::kChanged,
       Subject::kResourceFile, "b"},
      {"an Error of their own", "b", failing, false, ErrorCode::kReadError, Subject::kPackage,
       own.path},
      {"a size below 0", "b", negative, false, ErrorCode::kOther, Subject::kResourceFile, "b"},
      {"no write", "b", noWrite, false, ErrorCode::kOther, Subject::kResourceFile, "b"},
  };
  ScratchDir scratch;
  CapturedOutput out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("p.tzk", kAbc);
    Package package = OpenOk("p.tzk");
    ReplaceOptions options;
    options.patch = c.patch;
    const Result<void> replaced = ReplaceWith(package, c.resource, c.contents, options);
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error().code, c.code);
    EXPECT_EQ(replaced.error().subject, c.subject);
    EXPECT_EQ(replaced.error().path, c.path);
    EXPECT_TRUE(ReadFile("p.tzk") == kAbc);
    EXPECT_EQ(Contents(package), "a=aaaaa b=bbbbbbb c=cc");
    EXPECT_FALSE(fs::exists("tmp.tzk"));
  }
  EXPECT_EQ(out.text(), "");
}

// Each platform call of a replace in place with a backup fails in turn: the package is replaced,
// or as it was with no backup left.
TEST(CoreReplaceWithTest, EveryFailingCallLeavesThePackageWhole) {
  ScratchDir scratch;
  CapturedOutput out;
  // b shrinks from seven bytes to three, so c moves from offset 12 to 8.
  const std::string replaced = RawPackage("aaaaaBBBcc", {{"a", 0, 5}, {"b", 5, 3}, {"c", 8, 2}});
  std::optional<Package> package;
  Result<void> result;
  int failures = 0;
  const auto prepare = [&] {
    WriteFile("p.tzk", kAbc);
    std::error_code ignored;
    fs::remove("b.bak", ignored);
    package.emplace(OpenOk("p.tzk"));
  };
  const auto replace = [&] {
    ReplaceOptions options;
    options.backup = "b.bak";
    result = ReplaceWith(*package, "b", Made("BBB"), options);
  };
  const auto check = [&](const platform::fault::FaultPoint& point) {
    // A run may succeed although a call failed; then both the new package and the backup must be
    // complete.
    if (result) {
      EXPECT_EQ(ReadFile("p.tzk"), replaced);
      EXPECT_EQ(ReadFile("b.bak"), kBackup);
      return;
    }
    ++failures;
    EXPECT_TRUE(ReadFile("p.tzk") == kAbc);
    ExpectBackupOnlyBeforeTheLastMove(point, result.error(), "b.bak",
                                      [] { EXPECT_EQ(ReadFile("b.bak"), kBackup); });
  };
  const std::uint64_t points = platform::fault::SweepFaults(replace, check, {false, prepare});
  // result still holds the outcome of the last run, which must have gone through.
  ASSERT_TRUE(result);
  ReportFaultPoints(points);
  // Guards against a sweep that passes because hardly any failure reached the replace.
  EXPECT_GT(failures, 5);
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace tzk::test
