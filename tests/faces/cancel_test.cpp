// Cancelling an operation while it runs: it ends as a failure would, and every file is as it was.
#include <gtest/gtest.h>
#include <tzk/lip/ostrane_lip.h>
#include <tzk/package/ostrane_tzk.h>
#include <tzk/platform/cancel.h>

#include <functional>

#include "tests/support/support.h"

namespace tzk::test {
namespace {

// Clears the request however the test ends, so that no other test runs cancelled.
struct ClearedAfter {
  ~ClearedAfter() { platform::ClearCancel(); }
};

// Every file below the working directory but those under out/, which extraction may fill.
std::vector<std::pair<std::string, std::string>> Files() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& entry : TreeContents(".")) {
    if (entry.first.rfind("out/", 0) != 0) files.push_back(entry);
  }
  return files;
}

// Each operation is cancelled after its first resource, from the progress callback as a signal
// handler or another thread would: it fails, and nothing of the user's is changed or left over.
TEST(CancelTest, CancelledMidwayEveryOperationLeavesTheFilesAsTheyWere) {
  ClearedAfter cleared;
  struct Case {
    const char* what;
    std::function<bool(OstraneTzk&)> run;
  };
  const Case cases[] = {
      {"build over an earlier package",
       [](OstraneTzk& p) { return p.BuildTzk("pkg.tzk", "data"); }},
      {"replace in place with a backup",
       [](OstraneTzk& p) {
         p.ReplaceResource("a.bin", "new.bin");
         return p.ApplyReplacements(nullptr, "undo.tzk");
       }},
      {"replace to a target",
       [](OstraneTzk& p) {
         p.ReplaceResource("b.bin", "new.bin");
         return p.ApplyReplacements("target.tzk", nullptr);
       }},
      {"restore", [](OstraneTzk& p) { return p.RestoreBackup("backup.tzk"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    WriteFile("data/a.bin", std::string(3 << 20, 'a'));
    WriteFile("data/b.bin", std::string(3 << 20, 'b'));
    WriteFile("data/c.bin", std::string(3 << 20, 'c'));
    WriteFile("new.bin", std::string(1 << 20, 'n'));
    {
      OstraneTzk setup;
      ASSERT_TRUE(setup.BuildTzk("pkg.tzk", "data"));
      ASSERT_TRUE(setup.Open("pkg.tzk"));
      setup.ReplaceResource("c.bin", "new.bin");
      ASSERT_TRUE(setup.ApplyReplacements("unused.tzk", "backup.tzk"));
    }
    const auto before = Files();
    OstraneTzk package;
    ASSERT_TRUE(package.Open("pkg.tzk"));
    int done = 0;
    package.SetProgressCallback([&](const TzkProgress&) {
      if (++done == 1) platform::RequestCancel();
    });
    {
      CapturedOutput quiet;
      EXPECT_FALSE(c.run(package));
    }
    EXPECT_GE(done, 1);  // the request came while the operation ran
    platform::ClearCancel();
    EXPECT_EQ(Files(), before);
  }
}

// An extraction cancelled midway leaves only whole files and tries nothing after the stop: the
// resources not extracted are counted as failed, without a line for each.
TEST(CancelTest, CancelledExtractionLeavesOnlyWholeFiles) {
  ClearedAfter cleared;
  ScratchDir scratch;
  for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) {
    WriteFile(std::string("data/") + name, std::string(2 << 20, name[0]));
  }
  OstraneTzk package;
  ASSERT_TRUE(package.BuildTzk("pkg.tzk", "data"));
  ASSERT_TRUE(package.Open("pkg.tzk"));
  fs::create_directory("out");
  package.SetProgressCallback([](const TzkProgress&) { platform::RequestCancel(); });
  CapturedOutput out;
  EXPECT_TRUE(package.ExtractMatching("", "out", false, nullptr, true));
  EXPECT_EQ(package.GetExtractFailedCount(), 3);
  EXPECT_EQ(out.Lines(), std::vector<std::string>{"Extracting: a.bin"});
  EXPECT_EQ(TreeContents("out"),
            (std::vector<std::pair<std::string, std::string>>{{"a.bin", ReadFile("data/a.bin")}}));
}

// A lip rewrite asked to stop before it starts writing fails and leaves the file as it was.
TEST(CancelTest, CancelledLipRewritesLeaveTheFileAsItWas) {
  ClearedAfter cleared;
  ScratchDir scratch;
  const std::string original = ReadFile(TZK_SOURCE_DIR "/examples/assets/speech/hello.lip");
  WriteFile("hello.lip", original);
  OstraneLip lip;
  ASSERT_TRUE(lip.Open("hello.lip"));
  platform::RequestCancel();
  CapturedOutput quiet;
  EXPECT_FALSE(lip.SetText("Ahoy"));
  EXPECT_FALSE(lip.SetSpeakerName("Old Salt"));
  platform::ClearCancel();
  EXPECT_EQ(TreeContents("."),
            (std::vector<std::pair<std::string, std::string>>{{"hello.lip", original}}));
}

}  // namespace
}  // namespace tzk::test
