// Replace by a patch (ReplaceOptions::patch) and Compact: what a patch writes and leaves, when it
// is a full rewrite instead, what it refuses, verify's note of dead bytes, and every platform
// call failing in turn.
#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "edit/edit_package.h"
#include "edit/patch_file.h"
#include "platform/fs.h"
#include "tests/support/fault.h"
#include "tests/support/opened.h"
#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

const std::string kA = Patterned(1000, 1);
const std::string kB = Patterned(1000, 2);
const std::string kC = Patterned(1000, 3);
// Three resources of 1000 bytes, "b" twice.
const std::string kPackage = RawPackage(
    kA + kB + kC + kB, {{"a", 0, 1000}, {"b", 1000, 1000}, {"c", 2000, 1000}, {"b", 3000, 1000}});
const std::string kNew = Patterned(300, 4);
const std::string kOther = Patterned(200, 5);

std::vector<Problem> NonNotes(const std::vector<Problem>& problems) {
  std::vector<Problem> left;
  for (const Problem& problem : problems) {
    if (!IsNote(problem)) left.push_back(problem);
  }
  return left;
}

// Verify's note of dead bytes: their total, 0 when there is none.
std::int64_t DeadNoted(const std::string& path) {
  std::int64_t bytes = 0;
  for (const Problem& problem : Verify(path)) {
    if (problem.code == ErrorCode::kDeadBytes) bytes = problem.bytes;
  }
  return bytes;
}

struct PatchCase {
  const char* name;
  std::string before;
  std::vector<Replacement> replacements;
  std::string contents;                  // after, as Contents shows it
  ErrorCode warned = ErrorCode::kOther;  // kOther: patched; else the full rewrite's warning
};

TEST(PatchTest, WritesAfterTheEndOrAFullRewriteWhenAPatchWouldNotDo) {
  const std::string small = RawPackage("aaaaabbbbbbbcc", {{"a", 0, 5}, {"b", 5, 7}, {"c", 12, 2}});
  const PatchCase cases[] = {
      {"one resource",
       kPackage,
       {{"c", "new"}},
       "a=" + kA + " b=" + kB + " c=" + kNew + " b=" + kB},
      {"several",
       kPackage,
       {{"a", "other"}, {"c", "new"}},
       "a=" + kOther + " b=" + kB + " c=" + kNew + " b=" + kB},
      {"a duplicate name, both entries",
       kPackage,
       {{"b", "new"}},
       "a=" + kA + " b=" + kNew + " c=" + kC + " b=" + kNew},
      {"the later of two for one name",
       kPackage,
       {{"a", "new"}, {"a", "other"}},
       "a=" + kOther + " b=" + kB + " c=" + kC + " b=" + kB},
      {"dead bytes would exceed the live data",
       small,
       {{"b", "tiny"}},
       "a=aaaaa b=xy c=cc",
       ErrorCode::kDeadBytes},
  };
  for (const PatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch;
    WriteFile("p.tzk", c.before);
    WriteFile("new", kNew);
    WriteFile("other", kOther);
    WriteFile("tiny", "xy");
    Package package = OpenOk("p.tzk");
    std::vector<Error> warnings;
    ReplaceOptions options;
    options.patch = true;
    options.warning = [&](const Error& warning) { warnings.push_back(warning); };
    ASSERT_TRUE(Replace(package, c.replacements, options));
    EXPECT_EQ(Contents(package), c.contents);
    EXPECT_EQ(Contents(OpenOk("p.tzk")), c.contents);
    EXPECT_TRUE(NonNotes(Verify("p.tzk")).empty());
    const std::string now = ReadFile("p.tzk");
    if (c.warned == ErrorCode::kOther) {
      EXPECT_TRUE(warnings.empty());
      // Nothing the package held moved; the new package ends with its directory and trailer.
      EXPECT_TRUE(now.compare(0, c.before.size(), c.before) == 0);
      EXPECT_GT(DeadNoted("p.tzk"), 0);
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_EQ(warnings[0].code, c.warned);
      EXPECT_EQ(warnings[0].subject, Subject::kPackage);
      EXPECT_TRUE(now == RawPackage("aaaaaxycc", {{"a", 0, 5}, {"b", 5, 2}, {"c", 7, 2}}));
      EXPECT_EQ(DeadNoted("p.tzk"), 0);
    }
  }
}

TEST(PatchTest, TwiceInARowTheDeadBytesGrowAndVerifyCountsThem) {
  ScratchDir scratch;
  WriteFile("p.tzk", kPackage);
  WriteFile("new", kNew);
  WriteFile("other", kOther);
  Package package = OpenOk("p.tzk");
  ReplaceOptions options;
  options.patch = true;
  ASSERT_TRUE(Replace(package, {{"c", "new"}}, options));
  const std::int64_t once = DeadNoted("p.tzk");
  // The old directory (4 records of 13 bytes) and trailer, the old "c", and at most 8 bytes
  // that keep the new trailer within one 512-byte block.
  EXPECT_GE(once, 52 + 9 + 1000);
  EXPECT_LE(once, 52 + 9 + 1000 + 8);
  ASSERT_TRUE(Replace(package, {{"c", "other"}}, options));
  const std::int64_t twice = DeadNoted("p.tzk");
  EXPECT_GE(twice, once + 52 + 9 + 300);
  EXPECT_EQ(Contents(package), "a=" + kA + " b=" + kB + " c=" + kOther + " b=" + kB);
  EXPECT_EQ(Contents(OpenOk("p.tzk")), Contents(package));
  const std::vector<Problem> problems = Verify("p.tzk");
  ASSERT_EQ(problems.size(), 2u);  // the duplicate "b", then the dead bytes
  EXPECT_EQ(problems[1].code, ErrorCode::kDeadBytes);
  EXPECT_TRUE(IsNote(problems[1]));
  // The trailer lies within one 512-byte block.
  const std::int64_t size = static_cast<std::int64_t>(ReadFile("p.tzk").size());
  EXPECT_EQ((size - 9) / 512, (size - 1) / 512);
}

TEST(PatchTest, BackupIsInPlaceAndRestoresThePatchedPackage) {
  ScratchDir scratch;
  WriteFile("p.tzk", kPackage);
  WriteFile("new", kNew);
  Package package = OpenOk("p.tzk");
  ReplaceOptions options;
  options.patch = true;
  options.backup = "undo.tzk";
  ASSERT_TRUE(Replace(package, {{"b", "new"}}, options));
  EXPECT_TRUE(ReadFile("undo.tzk") == RawPackage(kB + kB, {{"b", 0, 1000}, {"b", 1000, 1000}}));
  ASSERT_TRUE(Restore(package, "undo.tzk"));
  EXPECT_EQ(Contents(package), "a=" + kA + " b=" + kB + " c=" + kC + " b=" + kB);
  EXPECT_EQ(Contents(OpenOk("p.tzk")), Contents(package));
}

TEST(PatchTest, CompactWritesWhatAFullRewriteWrites) {
  ScratchDir scratch;
  WriteFile("p.tzk", kPackage);
  WriteFile("new", kNew);
  {
    Package full = OpenOk("p.tzk");
    ASSERT_TRUE(Replace(full, {{"c", "new"}}, ReplaceOptions{}));
  }
  const std::string rewritten = ReadFile("p.tzk");
  WriteFile("p.tzk", kPackage);
  Package package = OpenOk("p.tzk");
  ReplaceOptions options;
  options.patch = true;
  ASSERT_TRUE(Replace(package, {{"c", "new"}}, options));
  CompactOptions toTarget;
  toTarget.target = "out.tzk";
  ASSERT_TRUE(Compact(package, toTarget));
  EXPECT_TRUE(ReadFile("out.tzk") == rewritten);
  EXPECT_GT(DeadNoted("p.tzk"), 0);
  ASSERT_TRUE(Compact(package));
  EXPECT_TRUE(ReadFile("p.tzk") == rewritten);
  EXPECT_EQ(DeadNoted("p.tzk"), 0);
  EXPECT_EQ(Contents(package), Contents(OpenOk("out.tzk")));
}

// The limit counts the dead bytes: past it, the full rewrite, which has none, still fits.
TEST(PatchTest, PastTheLimitIsAFullRewrite) {
  ScratchDir scratch;
  WriteFile("p.tzk", kPackage);
  WriteFile("new", kNew);
  Package package = OpenOk("p.tzk");
  Result<rewrite::Source> source = edit::SourceOf(package);
  ASSERT_TRUE(source);
  const std::string file = "new";
  rewrite::PatchRequest request;
  request.taking = {{2, &file}};
  request.limit = static_cast<std::int64_t>(kPackage.size()) + 299;
  std::vector<ErrorCode> warnings;
  rewrite::Hooks hooks;
  hooks.warning = [&](const Error& warning) { warnings.push_back(warning.code); };
  rewrite::Rewritten done;
  ASSERT_TRUE(rewrite::PatchFile(source.value(), request, hooks, &done));
  EXPECT_EQ(warnings, std::vector<ErrorCode>{ErrorCode::kFull});
  EXPECT_TRUE(ReadFile("p.tzk") ==
              RawPackage(kA + kB + kNew + kB,
                         {{"a", 0, 1000}, {"b", 1000, 1000}, {"c", 2000, 300}, {"b", 2300, 1000}}));
}

TEST(PatchTest, RefusesTouchingNothing) {
  struct Refusal {
    const char* name;
    std::function<void()> arrange;
    ErrorCode code;
  };
  std::optional<platform::File> holder;
  const Refusal refusals[] = {
#ifndef _WIN32
      {"read-only", [] { SetPermissionBits("p.tzk", 0444); }, ErrorCode::kReadOnly},
      {"a link at the path",
       [] {
         fs::rename("p.tzk", "real.tzk");
         fs::create_symlink("real.tzk", "p.tzk");
       },
       ErrorCode::kLink},
#endif
      {"changed since opened", [] { WriteFile("p.tzk", kPackage + "x"); }, ErrorCode::kChanged},
      {"locked by another patch",
       [&] {
         holder.emplace();
         bool taken = false;
         ASSERT_TRUE(holder->Open("p.tzk", platform::File::Mode::kUpdate));
         ASSERT_TRUE(holder->TryLock(&taken));
         ASSERT_TRUE(taken);
       },
       ErrorCode::kLocked},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    ScratchDir scratch;
    WriteFile("p.tzk", kPackage);
    WriteFile("new", kNew);
    Package package = OpenOk("p.tzk");
    r.arrange();
    const std::string before = ReadFile("p.tzk");
    ReplaceOptions options;
    options.patch = true;
    options.backup = "undo.tzk";
    const Result<void> result = Replace(package, {{"c", "new"}}, options);
    holder.reset();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, r.code);
    EXPECT_EQ(result.error().subject, Subject::kPackage);
    EXPECT_TRUE(ReadFile("p.tzk") == before);
    EXPECT_FALSE(fs::exists("undo.tzk"));
    EXPECT_EQ(Contents(package), "a=" + kA + " b=" + kB + " c=" + kC + " b=" + kB);
  }
  ScratchDir scratch;
  WriteFile("p.tzk", kPackage);
  WriteFile("new", kNew);
  Package package = OpenOk("p.tzk");
  ReplaceOptions toTarget;
  toTarget.patch = true;
  toTarget.target = "out.tzk";
  EXPECT_FALSE(Replace(package, {{"c", "new"}}, toTarget));
  EXPECT_FALSE(fs::exists("out.tzk"));
}

// What a patch cut short by a kill leaves: the old package, then a hole, then a copy of its
// trailer. It reads as the old package, and verify counts the space as dead bytes; records
// that stop short of the trailer in any other way are still a damaged directory.
TEST(PatchTest, VerifyTellsAPatchCutShortFromADamagedDirectory) {
  ScratchDir scratch;
  const std::string trailer = kPackage.substr(kPackage.size() - 9);
  WriteFile("cut.tzk", kPackage + std::string(100, '\0') + trailer);
  EXPECT_EQ(Contents(OpenOk("cut.tzk")), "a=" + kA + " b=" + kB + " c=" + kC + " b=" + kB);
  EXPECT_TRUE(NonNotes(Verify("cut.tzk")).empty());
  EXPECT_EQ(DeadNoted("cut.tzk"), 100 + 9);
  WriteFile("short.tzk",
            kPackage.substr(0, kPackage.size() - 9) + std::string(109, '\0') + trailer);
  const std::vector<Problem> problems = NonNotes(Verify("short.tzk"));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].code, ErrorCode::kNotWhole);
}

class PatchFaultTest : public ::testing::TestWithParam<bool> {};

// Every platform call of a patch with a backup failing in turn, alone or from then on: the
// package is whole, the old one or the new one, and the package object describes the one the
// result says.
TEST_P(PatchFaultTest, ThePackageIsOldOrNewAndWhole) {
  const bool sticky = GetParam();
  ScratchDir scratch;
  const std::string big = Patterned((1 << 20) + 7, 6);  // more than one copy chunk
  WriteFile("new", big);
  const std::string d = Patterned(1 << 21, 7);  // enough live data for a patch to do
  const std::string oldContents = "a=" + kA + " b=" + kB + " c=" + kC + " d=" + d;
  const std::string newContents = "a=" + kA + " b=" + kB + " c=" + big + " d=" + d;
  const std::string earlierBackup = RawPackage("x", {{"x", 0, 1}});
  const std::string package =
      RawPackage(kA + kB + kC + d,
                 {{"a", 0, 1000}, {"b", 1000, 1000}, {"c", 2000, 1000}, {"d", 3000, 1 << 21}});
  std::optional<Package> opened;
  Result<void> result;
  int failures = 0;
  const auto prepare = [&] {
    WriteFile("p.tzk", package);
    WriteFile("undo.tzk", earlierBackup);
    opened.emplace(OpenOk("p.tzk"));
  };
  const auto run = [&] {
    ReplaceOptions options;
    options.patch = true;
    options.backup = "undo.tzk";
    result = Replace(*opened, {{"c", "new"}}, options);
  };
  const auto check = [&](const platform::fault::FaultPoint&) {
    Result<Package> now = Package::Open("p.tzk");
    ASSERT_TRUE(now);
    const std::string contents = Contents(now.value());
    EXPECT_TRUE(contents == oldContents || contents == newContents);
    EXPECT_TRUE(NonNotes(Verify("p.tzk")).empty());
    EXPECT_EQ(Contents(*opened), result ? newContents : oldContents);
    const std::string backup = ReadFile("undo.tzk");
    EXPECT_TRUE(backup == earlierBackup || backup == RawPackage(kC, {{"c", 0, 1000}}));
    if (!result) ++failures;
    for (const auto& e : fs::directory_iterator(".")) {
      const std::string name = e.path().filename().string();
      if (name.find(".part") != std::string::npos) {
        EXPECT_TRUE(sticky) << name;
        fs::remove(e.path());
      }
    }
  };
  const std::uint64_t points = platform::fault::SweepFaults(run, check, {sticky, prepare});
  ReportFaultPoints(points);
  ASSERT_TRUE(result);
  EXPECT_GT(failures, 5);
  EXPECT_EQ(Contents(OpenOk("p.tzk")), newContents);
  EXPECT_TRUE(ReadFile("undo.tzk") == RawPackage(kC, {{"c", 0, 1000}}));
}

INSTANTIATE_TEST_SUITE_P(EveryPlatformCall, PatchFaultTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "FromThenOn" : "Alone");
                         });

}  // namespace
}  // namespace tzk::test
