// A name that holds a display control (CSI, a bidirectional override) cannot recolour or reorder
// what tzk shows: listings, the lines of extract, verify and diff, tzk's own errors and the lip
// fields show each of its bytes as \xNN, the letters of every script as they are; the raw forms
// stay raw.
#include <gtest/gtest.h>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

TEST(DisplayControlsTest, NamesAreShownAsTheyReadNeverAsTheyAct) {
#ifdef _WIN32
  GTEST_SKIP() << "the names here are UTF-8; Windows names are in the system code page, whose "
                  "rule OutputTest checks";
#endif
  const struct {
    const char* what;
    std::string name;
    std::string shown;
  } cases[] = {
      {"CSI, U+009B",
       "csi\xc2\x9b"
       "31m",
       "csi\\xC2\\x9B31m"},
      {"RLO, U+202E", "rlo\xe2\x80\xaetxt.exe", "rlo\\xE2\\x80\\xAEtxt.exe"},
      {"LRI, U+2066", "lri\xe2\x81\xa6x", "lri\\xE2\\x81\\xA6x"},
      {"a raw 0x9b",
       "raw\x9b"
       "2J",
       "raw\\x9B2J"},
      {"\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xc4\x81", "\xc4\x81.wav", "\xc4\x81.wav"},
      {"CJK", "\xe4\xb8\xad\xe6\x96\x87", "\xe4\xb8\xad\xe6\x96\x87"},
      {"a character cut short",
       "cut\xe2\x80"
       "x",
       "cut\xe2\\x80x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    // The name twice, which verify notes and which extraction writes twice.
    WriteFile("p.tzk", RawPackage("ab", {{c.name, 0, 1}, {c.name, 1, 1}}));
    WriteFile("none.tzk", RawPackage("", {}));
    const std::string line = c.shown + "\n";

    EXPECT_EQ(Tzk({"list", "p.tzk"}).output, line + line);
    EXPECT_EQ(Tzk({"list", "p.tzk", "--raw"}).output, c.name + "\n" + c.name + "\n");

    const RunResult extract = Tzk({"extract", "p.tzk", "out", "-v"});
    EXPECT_EQ(extract.exitCode, 0);
    EXPECT_EQ(extract.error, "Extracting: " + c.shown + " (1 byte)\nExtracting: " + c.shown +
                                 " (1 byte)\nTZK: Warning: Writes over a file this extraction "
                                 "wrote before: out/" +
                                 line);
    EXPECT_EQ(ReadFile(fs::path("out") / c.name), "b");  // the file has the name as stored

    EXPECT_EQ(Tzk({"verify", "p.tzk"}).error,
              "TZK: Note: Name held by an earlier resource too, one file when extracted: " + line +
                  "No problems found: p.tzk\n");

    EXPECT_EQ(Tzk({"diff", "p.tzk", "none.tzk"}).output, "- " + line);
    EXPECT_EQ(Tzk({"diff", "p.tzk", "none.tzk", "--raw"}).output, "- " + c.name + "\n");

    EXPECT_EQ(Tzk({"remove", "p.tzk", c.name + "!"}).error,
              "tzk: not in p.tzk: " + c.shown + "!\n");

    WriteFile("h.lip", ReadFile(TZK_SOURCE_DIR "/examples/assets/speech/hello.lip"));
    EXPECT_EQ(Tzk({"lip", "text", "h.lip", c.name}).exitCode, 0);
    EXPECT_EQ(Tzk({"lip", "text", "h.lip"}).output, line);
    EXPECT_EQ(Tzk({"lip", "text", "h.lip", "--raw"}).output, c.name + "\n");
  }
}

}  // namespace
}  // namespace tzk::test
