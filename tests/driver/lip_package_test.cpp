// `tzk lip text` and `tzk lip speaker` on a lip file inside a package: the field is read from the
// resource and set by replacing it, all or nothing, as tzk replace would (--backup, --output,
// --patch, and tzk restore to undo it); a package is never edited as a lip file.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

using namespace std::string_literals;

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

const std::string kLip = "speech/hello.lip";

class LipPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(TZK_SOURCE_DIR "/examples/assets", "assets", fs::copy_options::recursive);
    ASSERT_EQ(Tzk({"build", "-q", "game.tzk", "assets"}).exitCode, 0);
    original_ = ReadFile("game.tzk");
  }

  // Every resource of `package` as `tzk cat` gives it, but the lip file's.
  std::vector<std::pair<std::string, std::string>> Others(const std::string& package) {
    std::vector<std::pair<std::string, std::string>> others;
    for (const std::string& name : Lines(Tzk({"list", "--raw", package}).output)) {
      if (name != kLip) others.emplace_back(name, Tzk({"cat", package, name}).bytes);
    }
    return others;
  }

  ScratchDir scratch_;
  std::string original_;
};

// The resource afterwards holds what setting the field of its lip file on its own gives, and
// nothing else of the package changes.
TEST_F(LipPackageTest, AFieldIsReadFromTheResourceAndSetByReplacingIt) {
  EXPECT_EQ(Tzk({"lip", "text", "game.tzk", kLip}).output, "Hello there\n");
  EXPECT_EQ(Tzk({"lip", "speaker", "game.tzk", kLip}).output, "Harbour Master\n");
  const auto others = Others("game.tzk");
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after the lip command's own
    std::string written;            // the package written
  };
  const std::vector<Case> cases = {
      {"in place, with a backup", {"--backup", "undo.tzk"}, "game.tzk"},
      {"to a target", {"--output", "out.tzk"}, "out.tzk"},
      {"by a patch, with a backup", {"--patch", "--backup", "undo.tzk"}, "game.tzk"},
  };
  for (const Case& c : cases) {
    for (const char* field : {"text", "speaker"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + field);
      WriteFile("game.tzk", original_);
      WriteFile("alone.lip", ReadFile("assets/" + kLip));
      ASSERT_EQ(Tzk({"lip", field, "alone.lip", "Ahoy there"}).exitCode, 0);
      std::vector<std::string> args = {"lip", field, "game.tzk", kLip, "Ahoy there"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const RunResult set = Tzk(args);
      ASSERT_EQ(set.exitCode, 0) << set.error;
      EXPECT_EQ(set.output, "");
      EXPECT_EQ(Tzk({"cat", c.written, kLip}).bytes, ReadFile("alone.lip"));
      EXPECT_EQ(Tzk({"lip", field, c.written, kLip}).output, "Ahoy there\n");
      EXPECT_EQ(Others(c.written), others);
      EXPECT_EQ(Tzk({"verify", c.written}).exitCode, 0);
      if (c.written != "game.tzk") {
        EXPECT_EQ(ReadFile("game.tzk"), original_);
        continue;
      }
      ASSERT_EQ(Tzk({"restore", "game.tzk", "undo.tzk"}).exitCode, 0);
      EXPECT_EQ(Tzk({"cat", "game.tzk", kLip}).bytes, ReadFile("assets/" + kLip));
      EXPECT_FALSE(fs::exists("tmp.tzk"));
    }
  }
}

// What would once have edited a package as a lip file, and every other mistake: said, with the
// usual exit status, and nothing changed. The package's bytes hold a speaker line and a
// plain-text block, which a package taken for a lip file would have had rewritten.
TEST_F(LipPackageTest, MistakesAreSaidAndChangeNothing) {
  WriteFile("cut.tzk", original_.substr(0, original_.size() - 1));
  std::string unusable = original_;
  unusable.back() = '\x01';
  WriteFile("unusable.pak", unusable);
  WriteFile("a.lip", ReadFile("assets/" + kLip));
  WriteFile("twice.tzk", RawPackage("speaker_name A\r\nspeaker_name B\r\n",
                                    {{"a.lip", 0, 16}, {"a.lip", 16, 16}}));
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"lip", "text", "game.tzk"},
       2,
       "tzk: game.tzk is a tzk package: name the lip file in it, as tzk lip text PACKAGE RESOURCE "
       "[TEXT]\n"},
      {{"lip", "text", "game.tzk", "nothere.lip"}, 1, "tzk: no resource named: nothere.lip\n"},
      {{"lip", "speaker", "game.tzk", "nothere.lip", "Al"},
       1,
       "tzk: no resource named: nothere.lip\n"},
      {{"lip", "speaker", "game.tzk", "readme.txt"},
       1,
       "tzk: no speaker_name line in: readme.txt\n"},
      {{"lip", "text", "game.tzk", "readme.txt", "Hi"},
       1,
       "tzk: no plain-text block and no PHRASE unicode line in readme.txt; nothing was changed\n"},
      {{"lip", "text", "game.tzk", kLip, "two\nlines"},
       1,
       "LIP: Text holds a line break or is missing, lip file not changed: speech/hello.lip\n"},
      {{"lip", "text", "game.tzk", kLip, "--backup", "undo.tzk"},
       2,
       "tzk: --output, --backup and --patch are for setting a lip file in a tzk package: "
       "game.tzk\n"},
      {{"lip", "speaker", "a.lip", "Al", "--patch"},
       2,
       "tzk: --output, --backup and --patch are for setting a lip file in a tzk package: a.lip\n"},
      {{"lip", "speaker", "a.lip", "speech/hello.lip", "Al"},
       2,
       "tzk: a.lip is not a tzk package, so no RESOURCE goes with it: tzk lip speaker FILE "
       "[NAME]\n"},
      {{"lip", "speaker", "cut.tzk", "Someone"},
       1,
       "TZK: Warning: Not a valid or usable tzk file: cut.tzk\n"},
      {{"lip", "speaker", "unusable.pak", "Someone"},
       1,
       "TZK: Warning: Not a valid or usable tzk file: unusable.pak\n"},
      {{"lip", "speaker", "twice.tzk", "a.lip", "Al"},
       1,
       "tzk: more than one resource is named a.lip; nothing was changed\n"},
  };
  const std::vector<std::string> files = {"game.tzk", "cut.tzk", "unusable.pak", "a.lip",
                                          "twice.tzk"};
  std::vector<std::string> before;
  for (const std::string& file : files) before.push_back(ReadFile(file));
  for (const Case& c : cases) {
    std::string command;
    for (const std::string& arg : c.args) command += arg + " ";
    SCOPED_TRACE(command);
    const RunResult run = Tzk(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error, c.error);
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(ReadFile(files[i]) == before[i]);
    EXPECT_FALSE(fs::exists("undo.tzk"));
    EXPECT_FALSE(fs::exists("tmp.tzk"));
    EXPECT_FALSE(fs::exists("liptmp.lip"));
  }
  // Of several resources of the name, the first is read, as tzk cat gives it.
  EXPECT_EQ(Tzk({"lip", "speaker", "twice.tzk", "a.lip"}).output, "A\n");
}

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
// A lip resource with a line of hundreds of MiB, in a package sparse on disk: reading and setting
// take no more memory than a short line does.
TEST_F(LipPackageTest, AHugeLineInAResourceCostsNoMoreMemory) {
  constexpr std::int32_t kHuge = 300 << 20;
  const std::string head = "speaker_name ";
  const std::string tail = "\r\nPLAINTEXT\r\n{\r\nold\r\n";
  const std::int32_t size = static_cast<std::int32_t>(head.size() + tail.size()) + kHuge;
  WriteFile("big.tzk", head);
  fs::resize_file("big.tzk", head.size() + kHuge);
  std::FILE* file = std::fopen("big.tzk", "ab");
  ASSERT_NE(file, nullptr);
  const std::string rest = tail + RawRecord({"a.lip", 0, size}) + RawTrailer(1, size);
  ASSERT_EQ(std::fwrite(rest.data(), 1, rest.size(), file), rest.size());
  ASSERT_EQ(std::fclose(file), 0);
  const auto limited = [](std::vector<std::string> args) {
    args.insert(args.begin(), {"-c", "ulimit -v 65536 && exec \"$0\" \"$@\"", TZK_PATH});
    return RunProgram("/bin/sh", args);
  };
  const RunResult speaker = limited({"lip", "speaker", "big.tzk", "a.lip"});
  EXPECT_EQ(speaker.exitCode, 1);
  EXPECT_EQ(speaker.error,
            "LIP: Speaker name does not fit in the 10240-byte buffer, in file: a.lip\n");
  EXPECT_EQ(limited({"lip", "text", "big.tzk", "a.lip"}).output, "old\n");
  const RunResult set = limited({"lip", "speaker", "big.tzk", "a.lip", "Al", "--patch"});
  ASSERT_EQ(set.exitCode, 0) << set.error;
  EXPECT_EQ(Tzk({"cat", "big.tzk", "a.lip"}).bytes, "speaker_name Al\r\n" + tail.substr(2));
}
#endif

}  // namespace
}  // namespace tzk::test
