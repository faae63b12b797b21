// Replace and Restore of the core: the bytes written, the Package after a rewrite in place, the
// errors returned as values, and nothing printed, whatever fails.
#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include <functional>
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
const std::string kReplaced = RawPackage("aaaaaBBBcc", {{"a", 0, 5}, {"b", 5, 3}, {"c", 8, 2}});
const std::string kBackup = RawPackage("bbbbbbb", {{"b", 0, 7}});

std::string ReadOf(const Package& package, const std::string& name) {
  const Entry* entry = package.Find(name);
  if (entry == nullptr) return "(none)";
  Result<std::string> bytes = package.Read(*entry);
  return bytes ? bytes.value() : "(error)";
}

// A restore as a call of the error table, whose calls give only whether they failed.
Result<void> Restored(Package& package, const std::string& backup) {
  Result<RestoreResult> restored = Restore(package, backup);
  if (!restored) return restored.error();
  return {};
}

class CoreRewriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("p.tzk", kAbc);
    WriteFile("new-b", "BBB");
  }
  ScratchDir scratch_;
  CapturedOutput out_;
};

TEST_F(CoreRewriteTest, ReplaceInPlaceWithBackupThenRestore) {
  Package package = OpenOk("p.tzk");
  ReplaceOptions options;
  options.backup = "b.bak";
  ASSERT_TRUE(Replace(package, {{"b", "new-b"}}, options));
  EXPECT_EQ(ReadFile("p.tzk"), kReplaced);
  EXPECT_EQ(ReadFile("b.bak"), kBackup);
  // The Package describes the new file and reads from it.
  ASSERT_EQ(package.Entries().size(), 3u);
  EXPECT_EQ(package.Entries()[2].offset, 8u);
  EXPECT_EQ(ReadOf(package, "b"), "BBB");
  EXPECT_EQ(ReadOf(package, "c"), "cc");
  EXPECT_EQ(package.At(9), package.Find("c"));

  // Which a second rewrite accepts as the package opened.
  const Result<RestoreResult> restored = Restore(package, "b.bak");
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored.value().restored, 1);
  EXPECT_EQ(ReadFile("p.tzk"), kAbc);
  EXPECT_EQ(ReadOf(package, "b"), "bbbbbbb");
  EXPECT_EQ(ReadOf(package, "c"), "cc");
  EXPECT_FALSE(fs::exists("tmp.tzk"));
  EXPECT_FALSE(fs::exists("tmp.tzk.note"));
  EXPECT_EQ(out_.text(), "");
}

TEST_F(CoreRewriteTest, ReplaceToATargetLeavesThePackageAsItWas) {
  WriteFile("p.tzk", RawPackage("aaaaabbbbbbbcc", {{"a", 0, 5}, {"b", 5, 7}, {"c", 12, 2}}, 2));
  Package package = OpenOk("p.tzk");
  ReplaceOptions options;
  options.target = "out.tzk";
  options.backup = "b.bak";
  int reports = 0;
  options.progress = [&](const Progress& now) {
    ++reports;
    EXPECT_EQ(now.resourcesTotal, 3);
    EXPECT_EQ(now.bytesTotal, 10);
    return true;
  };
  // Of two replacements of one name, the later wins.
  ASSERT_TRUE(Replace(package, {{"b", "gone"}, {"b", "new-b"}}, options));
  EXPECT_EQ(reports, 3);
  EXPECT_EQ(ReadFile("out.tzk"),
            RawPackage("aaaaaBBBcc", {{"a", 0, 5}, {"b", 5, 3}, {"c", 8, 2}}, 2));
  EXPECT_EQ(ReadFile("b.bak"), kBackup);
  EXPECT_EQ(ReadOf(package, "b"), "bbbbbbb");
  EXPECT_EQ(package.Entries()[2].offset, 12u);
  EXPECT_EQ(out_.text(), "");
}

// Of two resources of one name with different contents, each takes its own back.
TEST_F(CoreRewriteTest, RestoreGivesEachResourceOfANameItsOwnContents) {
  const std::string original = RawPackage("ccbbbxx", {{"c", 0, 2}, {"b", 2, 3}, {"c", 5, 2}});
  WriteFile("mod.tzk", RawPackage("MOD", {{"c", 0, 3}}));
  struct Case {
    const char* name;
    std::function<Result<void>(Package&)> edit;
  };
  const Case cases[] = {
      {"replace in place",
       [](Package& package) {
         ReplaceOptions options;
         options.backup = "undo.tzk";
         return Replace(package, {{"c", "new-b"}}, options);
       }},
      {"replace by a patch",
       [](Package& package) {
         ReplaceOptions options;
         options.backup = "undo.tzk";
         options.patch = true;
         return Replace(package, {{"c", "new-b"}}, options);
       }},
      {"apply in place",
       [](Package& package) -> Result<void> {
         ApplyOptions options;
         options.backup = "undo.tzk";
         const Result<ApplyResult> applied = Apply(package, OpenOk("mod.tzk"), options);
         if (!applied) return applied.error();
         return {};
       }},
      {"apply by a patch",
       [](Package& package) -> Result<void> {
         ApplyOptions options;
         options.backup = "undo.tzk";
         options.patch = true;
         const Result<ApplyResult> applied = Apply(package, OpenOk("mod.tzk"), options);
         if (!applied) return applied.error();
         return {};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("p.tzk", original);
    Package package = OpenOk("p.tzk");
    const Result<void> edited = c.edit(package);
    ASSERT_TRUE(edited) << Describe(edited.error());
    const Result<RestoreResult> restored = Restore(package, "undo.tzk");
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored.value().restored, 2);
    EXPECT_TRUE(ReadFile("p.tzk") == original);
    EXPECT_EQ(Contents(package), "c=cc b=bbb c=xx");
  }
  // A backup of one item of the name gives it to each.
  WriteFile("p.tzk", original);
  WriteFile("undo.tzk", RawPackage("CC", {{"c", 0, 2}}));
  Package package = OpenOk("p.tzk");
  ASSERT_TRUE(Restore(package, "undo.tzk"));
  EXPECT_EQ(Contents(OpenOk("p.tzk")), "c=CC b=bbb c=CC");
  EXPECT_EQ(out_.text(), "");
}

TEST_F(CoreRewriteTest, ErrorsNameTheFileConcernedAndChangeNothing) {
  WriteFile("bad.bak", "abc");
  WriteFile("huge", "");
  fs::resize_file("huge", std::uintmax_t{1} << 31);
  using Call = std::function<Result<void>(Package&)>;
  const auto replace = [](std::vector<Replacement> replacements, ReplaceOptions options = {}) {
    return [=](Package& p) { return Replace(p, replacements, options); };
  };
  ReplaceOptions toPackage;
  toPackage.target = "./p.tzk";
  ReplaceOptions stopped;
  stopped.progress = [](const Progress&) { return false; };
  const struct {
    const char* what;
    std::function<void()> before;
    Call call;
    ErrorCode code;
    Subject subject;
    std::string path;
    std::string name;
  } cases[] = {
      {"unknown name", nullptr, replace({{"zz", "new-b"}}), ErrorCode::kNotFound, Subject::kPackage,
       "p.tzk", "zz"},
      {"missing replacement", nullptr, replace({{"b", "gone"}}), ErrorCode::kNotFound,
       Subject::kResourceFile, "gone", ""},
      {"target is the package", nullptr, replace({{"b", "new-b"}}, toPackage), ErrorCode::kSameFile,
       Subject::kTarget, "./p.tzk", ""},
      {"replacement is the package", nullptr, replace({{"b", "p.tzk"}}), ErrorCode::kSameFile,
       Subject::kResourceFile, "p.tzk", ""},
      {"too large", nullptr, replace({{"b", "huge"}}), ErrorCode::kTooLarge, Subject::kTarget,
       "p.tzk", ""},
      {"stopped", nullptr, replace({{"b", "new-b"}}, stopped), ErrorCode::kCancelled,
       Subject::kNone, "", ""},
#ifndef _WIN32  // there, no file takes the path of one a Package holds open
      {"package changed",
       [] {
         // Another run's package takes the path, as its rewrite does: a new file moved over it.
         WriteFile("other.tzk", RawPackage("aaaaaBBBBBBBBBBBBcc", {{"a", 0, 5}}));
         fs::rename("other.tzk", "p.tzk");
       },
       replace({{"b", "new-b"}}), ErrorCode::kChanged, Subject::kPackage, "p.tzk", ""},
#endif
      {"backup missing", nullptr, [](Package& p) { return Restored(p, "none.bak"); },
       ErrorCode::kNotFound, Subject::kBackup, "none.bak", ""},
      {"backup not a package", nullptr, [](Package& p) { return Restored(p, "bad.bak"); },
       ErrorCode::kNotAPackage, Subject::kBackup, "bad.bak", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("p.tzk", kAbc);
    Package package = OpenOk("p.tzk");
    if (c.before) c.before();
    const std::string files = ReadFile("p.tzk");
    Result<void> result = c.call(package);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().subject, c.subject);
    EXPECT_EQ(result.error().path, c.path);
    EXPECT_EQ(result.error().name, c.name);
    EXPECT_EQ(ReadFile("p.tzk"), files);
    EXPECT_EQ(ReadOf(package, "b"), "bbbbbbb");
    EXPECT_FALSE(fs::exists("tmp.tzk.note"));
    EXPECT_EQ(out_.text(), "");
    std::error_code ignored;
    fs::remove("tmp.tzk", ignored);
  }
}

// A rewrite in place writes beside the package: whatever stands in the working directory, a
// "tmp.tzk" of another run's or nothing writable at all, is no concern of it.
TEST_F(CoreRewriteTest, TheWorkingDirectoryIsNotUsed) {
  WriteFile("p.tzk", kAbc);
  WriteFile("tmp.tzk", "another's");
  Package package = OpenOk("p.tzk");
  ASSERT_TRUE(Replace(package, {{"b", "new-b"}}));
  EXPECT_EQ(ReadFile("p.tzk"), kReplaced);
  EXPECT_EQ(ReadFile("tmp.tzk"), "another's");
  EXPECT_EQ(ReadOf(package, "b"), "BBB");
}

// Each platform call of a core Replace in place with a backup fails in turn: the package is
// whole at its path, the Package reads it as before, no backup is left half made (a backup left
// whole only when the one move after it, of the new package over the old, failed), and nothing
// is printed.
TEST(CoreRewriteFaultTest, PackageWholeAndUnchangedAfterEveryFailure) {
  ScratchDir scratch;
  CapturedOutput out;
  WriteFile("new-b", "BBB");
  int failures = 0;
  std::optional<Package> package;
  std::vector<Error> warnings;
  Result<void> result;
  const auto prepare = [&] {
    WriteFile("p.tzk", kAbc);
    std::error_code ignored;
    fs::remove("b.bak", ignored);
    package.emplace(OpenOk("p.tzk"));
    warnings.clear();
  };
  const auto replace = [&] {
    ReplaceOptions options;
    options.backup = "b.bak";
    options.warning = [&](const Error& warning) { warnings.push_back(warning); };
    result = Replace(*package, {{"b", "new-b"}}, options);
  };
  const auto check = [&](const platform::fault::FaultPoint& point) {
    std::error_code ignored;
    if (result) {
      ExpectOnlyHarmlessWarnings(warnings, kAbc);
      EXPECT_EQ(ReadFile("p.tzk"), kReplaced);
      EXPECT_EQ(ReadOf(*package, "b"), "BBB");
      fs::remove("tmp.tzk", ignored);
      fs::remove("tmp.tzk.note", ignored);
      return;
    }
    ++failures;
    EXPECT_TRUE(ReadFile("p.tzk") == kAbc);
    EXPECT_EQ(package->Entries()[2].offset, 12u);
    EXPECT_EQ(ReadOf(*package, "b"), "bbbbbbb");
    ExpectBackupOnlyBeforeTheLastMove(point, result.error(), "b.bak",
                                      [] { EXPECT_EQ(ReadOf(OpenOk("b.bak"), "b"), "bbbbbbb"); });
  };
  const std::uint64_t points = platform::fault::SweepFaults(replace, check, {false, prepare});
  ASSERT_TRUE(result);
  ReportFaultPoints(points);
  EXPECT_GT(failures, 5);
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace tzk::test
