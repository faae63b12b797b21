// Names that are ordinary here but not on the other family of systems: tzk builds, verifies and
// extracts them on the system that holds them, and says which would not come out elsewhere.
#include <gtest/gtest.h>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

#ifndef _WIN32
// A tree as manual pages and logs have it: ":" in file and directory names, and a backslash,
// which every extraction takes for a separator.
TEST(PortableNamesTest, ColonNamesBuildVerifyAndExtractHere) {
  ScratchDir scratch;
  WriteFile("tree/man3/Locale::gettext.3pm.gz", "gettext");
  WriteFile("tree/man3/ok.3", "ok");
  WriteFile("tree/d/log-12:00.txt", "a\n");
  WriteFile("tree/at:dir/x", "x");
  WriteFile("tree/back\\slash.txt", "bs");

  const RunResult build = Tzk({"build", "p.tzk", "tree"});
  EXPECT_EQ(build.exitCode, 0) << build.output;
  EXPECT_EQ(build.error,
            "Starting package build...\n"
            "Tzk: BuildTzk: Warning: Name will not be extracted on Windows: tree/at:dir/x\n"
            "Tzk: BuildTzk: Warning: Name holds a backslash, extracted as a directory separator: "
            "tree//back\\slash.txt\n"
            "Tzk: BuildTzk: Warning: Name will not be extracted on Windows: tree/d/log-12:00.txt\n"
            "Tzk: BuildTzk: Warning: Name will not be extracted on Windows: "
            "tree/man3/Locale::gettext.3pm.gz\n"
            "Package building completed! The package has a total number of 5 resources.\n");

  const RunResult verify = Tzk({"verify", "p.tzk"});
  EXPECT_EQ(verify.exitCode, 0);
  EXPECT_EQ(verify.error, "No problems found: p.tzk\n");
  const RunResult portable = Tzk({"verify", "--portable", "p.tzk"});
  EXPECT_EQ(portable.exitCode, 1);
  EXPECT_EQ(portable.error,
            "TZK: Name would not be extracted on Windows: at:dir/x\n"
            "TZK: Name would not be extracted on Windows: d/log-12:00.txt\n"
            "TZK: Name would not be extracted on Windows: man3/Locale::gettext.3pm.gz\n");

  const RunResult extract = Tzk({"extract", "p.tzk", "out"});
  EXPECT_EQ(extract.exitCode, 0) << extract.output;
  EXPECT_EQ(TreeContents("out"), (std::vector<std::pair<std::string, std::string>>{
                                     {"at:dir/x", "x"},
                                     {"back/slash.txt", "bs"},
                                     {"d/log-12:00.txt", "a\n"},
                                     {"man3/Locale::gettext.3pm.gz", "gettext"},
                                     {"man3/ok.3", "ok"}}));
}
#endif

// Plain verify keeps its lines and counts; a repeated name is a note, not a problem. With
// --portable a package of portable names is as sound as without.
TEST(PortableNamesTest, RepeatedNamesAreNotedAndPortableNamesPass) {
  ScratchDir scratch;
  WriteFile("p.tzk", RawPackage("abc", {{"a", 0, 1}, {"b/c", 1, 1}, {"a", 2, 1}}));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"verify", "p.tzk"}, {"verify", "p.tzk", "--portable"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    const RunResult run = Tzk(args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.error,
              "TZK: Note: Name held by an earlier resource too, one file when extracted: a\n"
              "No problems found: p.tzk\n");
  }
  const RunResult help = Tzk({"verify", "--help"});
  EXPECT_NE(help.output.find("--portable"), std::string::npos) << help.output;
}

}  // namespace
}  // namespace tzk::test
