// A package object reads offsets from the file it opened; when another file takes that path
// before the object uses them (another run rewrote the package), nothing is read or written
// through them.
#include <gtest/gtest.h>
#include <tzk/package/ostrane_tzk.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

// a (5 bytes), b (7 bytes), c (2 bytes).
const std::string kOpened = RawPackage("aaaaabbbbbbbcc", {{"a", 0, 5}, {"b", 5, 7}, {"c", 12, 2}});
// What another run made of it: the same names, b now longer, so every later offset moved.
const std::string kRewritten =
    RawPackage("aaaaaBBBBBBBBBBBBcc", {{"a", 0, 5}, {"b", 5, 12}, {"c", 17, 2}});

std::vector<std::string> FilesBelow(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    names.push_back(fs::relative(e.path(), dir).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ChangedPackageTest, NothingIsDoneThroughOffsetsOfAnotherFile) {
  const struct {
    const char* what;
    std::function<bool(OstraneTzk&)> run;
  } operations[] = {
      {"apply in place",
       [](OstraneTzk& p) {
         p.ReplaceResource("c", "new-c");
         return p.ApplyReplacements(nullptr, "c.bak");
       }},
      {"apply to a target",
       [](OstraneTzk& p) {
         p.ReplaceResource("c", "new-c");
         return p.ApplyReplacements("target.tzk", "c.bak");
       }},
      {"restore", [](OstraneTzk& p) { return p.RestoreBackup("old.bak"); }},
      {"extract one", [](OstraneTzk& p) { return p.ExtractResource(2, "out", false, nullptr); }},
      {"extract matching",
       [](OstraneTzk& p) {
         p.ExtractMatching("", "out", false, nullptr, true);
         return p.GetExtractFailedCount() == 0;
       }},
  };
  for (const auto& op : operations) {
    SCOPED_TRACE(op.what);
    ScratchDir scratch;
    WriteFile("pkg.tzk", kOpened);
    WriteFile("new-c", "CC");
    WriteFile("old.bak", RawPackage("zz", {{"c", 0, 2}}));
    fs::create_directory("out");
    OstraneTzk package;
    ASSERT_TRUE(package.Open("pkg.tzk"));
    // The other run's package takes the path, as its rewrite does: a new file moved over it.
    WriteFile("other.tzk", kRewritten);
    fs::rename("other.tzk", "pkg.tzk");

    CapturedOutput out;
    EXPECT_FALSE(op.run(package));
    EXPECT_NE(out.text().find("TZK: The package file is no longer the one that was opened: "
                              "pkg.tzk\n"),
              std::string::npos)
        << out.text();
    EXPECT_EQ(ReadFile("pkg.tzk"), kRewritten);
    EXPECT_EQ(FilesBelow("."), (std::vector<std::string>{"new-c", "old.bak", "out", "pkg.tzk"}));
  }
}

TEST(ChangedPackageTest, ItsOwnRewritesKeepTheObjectUsable) {
  ScratchDir scratch;
  WriteFile("pkg.tzk", kOpened);
  WriteFile("new-b", "BBBBBBBBBBBB");
  WriteFile("new-c", "CC");
  OstraneTzk package;
  ASSERT_TRUE(package.Open("pkg.tzk"));
  CapturedOutput out;
  package.ReplaceResource("b", "new-b");
  ASSERT_TRUE(package.ApplyReplacements(nullptr, "b.bak"));
  ASSERT_TRUE(package.RestoreBackup("b.bak"));
  EXPECT_EQ(ReadFile("pkg.tzk"), kOpened);
  package.ReplaceResource("b", "new-b");
  ASSERT_TRUE(package.ApplyReplacements(nullptr, nullptr));
  EXPECT_EQ(ReadFile("pkg.tzk"), kRewritten);
  ASSERT_TRUE(package.ExtractResource(2, ".", false, "c.out"));
  EXPECT_EQ(ReadFile("c.out"), "cc");
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace tzk::test
