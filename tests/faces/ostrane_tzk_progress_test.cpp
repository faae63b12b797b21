// The package object's progress callback and extraction failure count.
#include <gtest/gtest.h>
#include <tzk/package/ostrane_tzk.h>

#include <cstdint>
#include <vector>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

// Every report counts one more resource, and the last one reaches the totals.
void ExpectSteadyProgress(const std::vector<TzkProgress>& reports, int resources,
                          std::int64_t bytes) {
  // Stops the helper before the element accesses below. Callers pass at least one resource, since
  // back() needs a non-empty vector.
  ASSERT_EQ(reports.size(), static_cast<std::size_t>(resources));
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].resourcesDone, static_cast<int>(i + 1));
    EXPECT_EQ(reports[i].resourcesTotal, resources);
    EXPECT_EQ(reports[i].bytesTotal, bytes);
    if (i > 0) {
      // Not strictly greater: an empty resource such as sub/c.txt adds to the count but no bytes.
      EXPECT_GE(reports[i].bytesDone, reports[i - 1].bytesDone);
    }
  }
  EXPECT_EQ(reports.back().bytesDone, bytes);
}

TEST(ProgressTest, EveryLongOperationReportsEachResource) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "hello");
  WriteFile("data/sub/b.txt", "bravo!!");
  WriteFile("data/sub/c.txt", "");
  WriteFile("new.txt", "xyz");
  // Declared before the package, so it outlives the callback that refers to it.
  std::vector<TzkProgress> reports;
  OstraneTzk package;
  package.SetProgressCallback([&](const TzkProgress& p) { reports.push_back(p); });
  CapturedOutput out;

  ASSERT_TRUE(package.BuildTzk("p.tzk", "data"));
  // 5 + 7 + 0 bytes.
  ExpectSteadyProgress(reports, 3, 12);

  reports.clear();
  // Open comes after the clear, so the exact count below also shows that opening reports nothing.
  ASSERT_TRUE(package.Open("p.tzk"));
  fs::create_directory("out");
  ASSERT_TRUE(package.ExtractMatching("sub/", "out", false, nullptr, true));
  // The totals cover the two matches alone: 7 + 0 bytes.
  ExpectSteadyProgress(reports, 2, 7);

  reports.clear();
  package.ReplaceResource("sub/b.txt", "new.txt");
  ASSERT_TRUE(package.ApplyReplacements(nullptr, "backup.tzk"));
  // All three resources are reported, not just the replaced one, and the total uses the new size:
  // 5 + 3 + 0.
  ExpectSteadyProgress(reports, 3, 8);

  reports.clear();
  ASSERT_TRUE(package.RestoreBackup("backup.tzk"));
  ExpectSteadyProgress(reports, 3, 12);

  reports.clear();
  package.SetProgressCallback(nullptr);
  ASSERT_TRUE(package.BuildTzk("p.tzk", "data"));
  EXPECT_TRUE(reports.empty());
}

TEST(ExtractFailedCountTest, CountsTheMatchesThatCouldNotBeExtracted) {
  ScratchDir scratch;
  // "a" is sound, "../b" would land outside the output folder, and "c" claims bytes 8 to 1007,
  // past the end of the file.
  WriteFile("p.tzk", RawPackage("aaaaabbbcc", {{"a", 0, 5}, {"../b", 5, 3}, {"c", 8, 999}}));
  fs::create_directory("out");
  OstraneTzk package;
  ASSERT_TRUE(package.Open("p.tzk"));
  CapturedOutput out;
  // Failed matches do not turn the result false; the count is how a caller learns of them.
  EXPECT_TRUE(package.ExtractMatching("", "out", false, nullptr, true));
  EXPECT_EQ(package.GetExtractFailedCount(), 2);
  EXPECT_EQ(ReadFile("out/a"), "aaaaa");
  EXPECT_TRUE(package.ExtractMatching("a", "out", false, nullptr, true));
  // The count belongs to the latest call and does not add up.
  EXPECT_EQ(package.GetExtractFailedCount(), 0);
}

}  // namespace
}  // namespace tzk::test
