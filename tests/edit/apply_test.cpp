// Apply of the core: a mod's contents over the package's resources of its names, in place, to a
// target and by a patch, the backup that Restore takes the mod off with byte for byte, the mod's
// other names left out or added, the refusals that touch nothing, and every failing platform call.
#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/fault.h"
#include "tests/support/opened.h"
#include "tests/support/raw_package.h"
#include "tests/support/rewrite_faults.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

// a (5 bytes), b (7 bytes), c (2 bytes).
const std::string kAbc = RawPackage("aaaaabbbbbbbcc", {{"a", 0, 5}, {"b", 5, 7}, {"c", 12, 2}});
// b, and c twice (the first is the one that counts), and d, which the package does not have.
const std::string kMod =
    RawPackage("BBBCCCXXdd", {{"b", 0, 3}, {"c", 3, 3}, {"c", 6, 2}, {"d", 8, 2}});
// What b and c held, one item each in directory order.
const std::string kBackup = RawPackage("bbbbbbbcc", {{"b", 0, 7}, {"c", 7, 2}});

void Fresh(const std::vector<const char*>& gone) {
  WriteFile("p.tzk", kAbc);
  WriteFile("mod.tzk", kMod);
  std::error_code ignored;
  for (const char* path : gone) fs::remove(path, ignored);
}

TEST(CoreApplyTest, TheModsContentsGoInAndRestoreTakesThemOffByteForByte) {
  struct Case {
    const char* name;
    bool target, patch, add;
    const char* applied;
  };
  const Case cases[] = {
      {"in place", false, false, false, "a=aaaaa b=BBB c=CCC"},
      {"to a target", true, false, false, "a=aaaaa b=BBB c=CCC"},
      {"by a patch", false, true, false, "a=aaaaa b=BBB c=CCC"},
      {"adding", false, false, true, "a=aaaaa b=BBB c=CCC d=dd"},
      {"adding, to a target", true, false, true, "a=aaaaa b=BBB c=CCC d=dd"},
  };
  ScratchDir scratch;
  CapturedOutput out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh({"undo.tzk", "out.tzk"});
    Package package = OpenOk("p.tzk");
    const Package mod = OpenOk("mod.tzk");
    ApplyOptions options;
    options.backup = "undo.tzk";
    if (c.target) options.target = "out.tzk";
    options.patch = c.patch;
    options.add = c.add;
    const Result<ApplyResult> applied = Apply(package, mod, options);
    ASSERT_TRUE(applied) << Describe(applied.error());
    EXPECT_EQ(applied.value().replaced, 2);
    EXPECT_EQ(applied.value().notInPackage, std::vector<std::string>{"d"});
    EXPECT_EQ(ReadFile("undo.tzk"), kBackup);
    EXPECT_TRUE(ReadFile("mod.tzk") == kMod);
    const std::string written = c.target ? "out.tzk" : "p.tzk";
    Package result = OpenOk(written);
    EXPECT_EQ(Contents(result), c.applied);
    if (c.target) {
      EXPECT_TRUE(ReadFile("p.tzk") == kAbc);
    } else {
      EXPECT_EQ(Contents(package), c.applied);
    }
    // The backup takes the mod off; a name added stays until it is removed.
    const Result<RestoreResult> restored = Restore(result, "undo.tzk");
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored.value().restored, 2);
    if (c.add) {
      ASSERT_TRUE(Remove(result, {"d"}));
    }
    EXPECT_TRUE(ReadFile(written) == kAbc);
    EXPECT_EQ(StagedBeside(written), 0u);
  }
  EXPECT_EQ(out.text(), "");
}

TEST(CoreApplyTest, EveryResourceOfANameTakesTheModsFirstItemOfIt) {
  ScratchDir scratch;
  WriteFile("p.tzk", RawPackage("ccbbb", {{"c", 0, 2}, {"b", 2, 3}, {"c", 0, 2}}));
  WriteFile("mod.tzk", kMod);
  Package package = OpenOk("p.tzk");
  const Result<ApplyResult> applied = Apply(package, OpenOk("mod.tzk"));
  ASSERT_TRUE(applied);
  EXPECT_EQ(applied.value().replaced, 3);
  EXPECT_EQ(Contents(OpenOk("p.tzk")), "c=CCC b=BBB c=CCC");
}

TEST(CoreApplyTest, RefusalsTouchNothing) {
  struct Case {
    const char* name;
    const char* mod;  // the mod's path
    std::string modBytes;
    std::optional<std::string> target, backup;
    bool patch, add;
    ErrorCode code;
    Subject subject;
  };
  const std::string unsafe = RawPackage("BBB..", {{"b", 0, 3}, {"../up", 3, 2}});
  const Case cases[] = {
      {"the mod is the package",
       "p.tzk",
       kAbc,
       {},
       {},
       false,
       false,
       ErrorCode::kSameFile,
       Subject::kResourceFile},
      {"the mod is the package by a link",
       "link.tzk",
       kAbc,
       {},
       {},
       false,
       false,
       ErrorCode::kSameFile,
       Subject::kResourceFile},
      {"the backup is the mod",
       "mod.tzk",
       kMod,
       {},
       "mod.tzk",
       false,
       false,
       ErrorCode::kSameFile,
       Subject::kResourceFile},
      {"the target is the mod",
       "mod.tzk",
       kMod,
       "mod.tzk",
       {},
       false,
       false,
       ErrorCode::kSameFile,
       Subject::kResourceFile},
      {"the backup is the package",
       "mod.tzk",
       kMod,
       {},
       "p.tzk",
       false,
       false,
       ErrorCode::kSameFile,
       Subject::kBackup},
      {"the target is the backup", "mod.tzk", kMod, "b.tzk", "b.tzk", false, false,
       ErrorCode::kSameFile, Subject::kBackup},
      {"a patch to a target",
       "mod.tzk",
       kMod,
       "out.tzk",
       {},
       true,
       false,
       ErrorCode::kOther,
       Subject::kTarget},
      {"a patch that adds",
       "mod.tzk",
       kMod,
       {},
       {},
       true,
       true,
       ErrorCode::kOther,
       Subject::kPackage},
      {"nothing in common",
       "mod.tzk",
       RawPackage("zz", {{"z", 0, 2}}),
       {},
       {},
       false,
       false,
       ErrorCode::kNotFound,
       Subject::kResourceFile},
      {"an empty mod, adding",
       "mod.tzk",
       RawPackage("", {}),
       {},
       {},
       false,
       true,
       ErrorCode::kNotFound,
       Subject::kResourceFile},
      {"an unsafe name to add",
       "mod.tzk",
       unsafe,
       {},
       {},
       false,
       true,
       ErrorCode::kUnsafeName,
       Subject::kPackage},
  };
  ScratchDir scratch;
  CapturedOutput out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ignored;
    for (const char* path : {"p.tzk", "mod.tzk", "link.tzk", "out.tzk", "b.tzk"}) {
      fs::remove(path, ignored);
    }
    WriteFile("p.tzk", kAbc);
    if (std::string(c.mod) == "link.tzk") {
      fs::create_hard_link("p.tzk", "link.tzk");
    } else if (std::string(c.mod) != "p.tzk") {
      WriteFile(c.mod, c.modBytes);
    }
    Package package = OpenOk("p.tzk");
    const Package mod = OpenOk(c.mod);
    ApplyOptions options;
    if (c.target) options.target = *c.target;
    if (c.backup) options.backup = *c.backup;
    options.patch = c.patch;
    options.add = c.add;
    const Result<ApplyResult> applied = Apply(package, mod, options);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().code, c.code) << Describe(applied.error());
    EXPECT_EQ(applied.error().subject, c.subject) << Describe(applied.error());
    EXPECT_TRUE(ReadFile("p.tzk") == kAbc);
    EXPECT_EQ(Contents(package), "a=aaaaa b=bbbbbbb c=cc");
    if (std::string(c.mod) == "mod.tzk") {
      EXPECT_TRUE(ReadFile("mod.tzk") == c.modBytes);
    }
    EXPECT_FALSE(fs::exists("out.tzk"));
    EXPECT_FALSE(fs::exists("b.tzk"));
    EXPECT_EQ(StagedBeside("p.tzk"), 0u);
  }
  EXPECT_EQ(out.text(), "");
}

// Each platform call of an apply in place that adds, with a backup, fails in turn, alone or with
// every call after it: the package applied, or byte for byte as it was, the mod untouched, and a
// backup left only where it holds what the package still holds.
class CoreApplyFaultTest : public ::testing::TestWithParam<bool> {};

TEST_P(CoreApplyFaultTest, ThePackageIsOldOrNewAndWhole) {
  ScratchDir scratch;
  CapturedOutput out;
  std::optional<Package> package;
  std::optional<Package> mod;
  Result<ApplyResult> result = ApplyResult{};
  std::vector<Error> warnings;
  int failures = 0;
  const auto prepare = [&] {
    Fresh({"undo.tzk"});
    warnings.clear();
    package.emplace(OpenOk("p.tzk"));
    mod.emplace(OpenOk("mod.tzk"));
  };
  const auto apply = [&] {
    ApplyOptions options;
    options.backup = "undo.tzk";
    options.add = true;
    options.warning = [&warnings](const Error& warning) { warnings.push_back(warning); };
    result = Apply(*package, *mod, options);
  };
  const auto check = [&](const platform::fault::FaultPoint& point) {
    if (result) {
      ExpectOnlyHarmlessWarnings(warnings, kAbc);
      EXPECT_EQ(Contents(OpenOk("p.tzk")), "a=aaaaa b=BBB c=CCC d=dd");
      EXPECT_EQ(ReadFile("undo.tzk"), kBackup);
      return;
    }
    ++failures;
    if (result.error().code == ErrorCode::kMoveBackFailed) {
      // Moved aside for the new one (Windows), the package could not be moved back once every
      // call failed: it is whole where the error says.
      EXPECT_TRUE(GetParam());
      EXPECT_TRUE(ReadFile(result.error().path) == kAbc);
      fs::rename(result.error().path, "p.tzk");
    }
    EXPECT_TRUE(ReadFile("p.tzk") == kAbc);
    EXPECT_EQ(Contents(*package), "a=aaaaa b=bbbbbbb c=cc");
    EXPECT_TRUE(ReadFile("mod.tzk") == kMod);
    if (!GetParam()) {
      ExpectBackupOnlyBeforeTheLastMove(point, result.error(), "undo.tzk",
                                        [] { EXPECT_EQ(ReadFile("undo.tzk"), kBackup); });
      return;
    }
    // Once every call fails, the staged files cannot be removed; a backup that took its place
    // holds what the package still holds.
    if (fs::exists("undo.tzk")) {
      EXPECT_EQ(ReadFile("undo.tzk"), kBackup);
    }
    for (const auto& e : fs::directory_iterator(".")) {
      const std::string name = e.path().filename().string();
      if (name.find(".part") != std::string::npos) {
        fs::remove(e.path());
        continue;
      }
      EXPECT_TRUE(name == "p.tzk" || name == "mod.tzk" || name == "undo.tzk") << name;
    }
  };
  const std::uint64_t points = platform::fault::SweepFaults(apply, check, {GetParam(), prepare});
  ASSERT_TRUE(result);
  ReportFaultPoints(points);
  EXPECT_GT(failures, 5);
  EXPECT_EQ(out.text(), "");
}

INSTANTIATE_TEST_SUITE_P(EveryPlatformCall, CoreApplyFaultTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "FromThenOn" : "Alone");
                         });

}  // namespace
}  // namespace tzk::test
