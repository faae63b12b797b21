// Names that are ordinary here but not on the other family of systems: tzk builds, verifies and
// extracts them on the system that holds them, and says which would not come out elsewhere.
#include <gtest/gtest.h>

#include <algorithm>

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

// Every name that extraction on Windows refuses is told of by the build's warnings and by
// verify --portable alike, and comes out here as it is; -q folds the build's warnings into one
// line that counts them.
TEST(PortableNamesTest, EveryNameWindowsRefusesIsToldOfAlike) {
  ScratchDir scratch;
  const struct {
    std::string name;
    std::string shown;  // as messages show it
  } refused[] = {
      {"a<b", "a<b"},
      {"a>b", "a>b"},
      {"say \"hi\"", "say \"hi\""},
      {"a|b", "a|b"},
      {"what?", "what?"},
      {"st*r", "st*r"},
      {"colon:x", "colon:x"},
      {"tab\there", "tab\\x09here"},
      {"ctl\x01", "ctl\\x01"},
      {"dev/CON.txt", "dev/CON.txt"},
      {"dot.", "dot."},
      {"space ", "space "},
  };
  WriteFile("tree/fine [1]#.txt", "ok");
  std::vector<std::string> warned, portable;
  std::vector<std::pair<std::string, std::string>> extracted = {{"fine [1]#.txt", "ok"}};
  for (const auto& r : refused) {
    WriteFile("tree/" + r.name, r.name);
    const std::string slash = r.name.find('/') == std::string::npos ? "/" : "";
    warned.push_back("Tzk: BuildTzk: Warning: Name will not be extracted on Windows: tree/" +
                     slash + r.shown);
    portable.push_back("TZK: Name would not be extracted on Windows: " + r.shown);
    extracted.emplace_back(r.name, r.name);
  }
  auto sorted = [](std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
  };

  const RunResult build = Tzk({"build", "p.tzk", "tree"});
  EXPECT_EQ(build.exitCode, 0) << build.error;
  std::vector<std::string> lines = Lines(build.error);
  ASSERT_EQ(lines.size(), warned.size() + 2) << build.error;
  EXPECT_EQ(sorted({lines.begin() + 1, lines.end() - 1}), sorted(warned));

  const RunResult quiet = Tzk({"build", "q.tzk", "tree", "-q"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.error,
            "tzk: 12 names will not be extracted on Windows; tzk verify --portable "
            "names them\n");
  EXPECT_EQ(ReadFile("q.tzk"), ReadFile("p.tzk"));

  EXPECT_EQ(Tzk({"verify", "p.tzk"}).exitCode, 0);
  const RunResult verify = Tzk({"verify", "--portable", "p.tzk"});
  EXPECT_EQ(verify.exitCode, 1);
  EXPECT_EQ(sorted(Lines(verify.error)), sorted(portable));

  EXPECT_EQ(Tzk({"extract", "p.tzk", "out", "-q"}).exitCode, 0);
  std::sort(extracted.begin(), extracted.end());
  EXPECT_EQ(TreeContents("out"), extracted);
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
