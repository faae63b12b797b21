// tzk replace --patch and tzk compact at the command line: what they say and how they exit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

// Runs the built tzk program on small packages made byte by byte and compares exit codes, messages
// and the files it leaves. The tests share one starting package, and each writes it afresh into
// its own ScratchDir, so none depends on another's edits. Within a test the order matters, since
// each command works on what the one before it left in p.tzk.
RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

const std::string kBig = Patterned(2000, 1);
// The live data is 2000 + 5 = 2005 bytes, nearly all of it "big". So patching "small" leaves few
// dead bytes, while patching "big" would leave more dead than live.
const std::string kPackage = RawPackage(kBig + "small", {{"big", 0, 2000}, {"small", 2000, 5}});

TEST(PatchToolTest, PatchesVerifiesWithANoteAndCompacts) {
  ScratchDir scratch;
  WriteFile("p.tzk", kPackage);
  WriteFile("new", "SMALL!");
  // The backup holds only the resource that was replaced, with its old five bytes at offset 0, not
  // the whole package.
  const RunResult patched = Tzk({"replace", "p.tzk", "small", "new", "--patch", "--backup", "b"});
  EXPECT_EQ(patched.exitCode, 0) << patched.error;
  EXPECT_EQ(patched.output + patched.error, "");
  EXPECT_EQ(Tzk({"cat", "p.tzk", "small"}).output, "SMALL!");
  EXPECT_TRUE(ReadFile("b") == RawPackage("small", {{"small", 0, 5}}));
  // All but the live data (2006 bytes), the records (15 and 17 bytes) and the trailer.
  const std::string size = std::to_string(ReadFile("p.tzk").size() - 2006 - 32 - 9);

  // Dead bytes are a note and no problem, so verify still exits with 0 and ends with its usual
  // closing line.
  const RunResult verified = Tzk({"verify", "p.tzk"});
  EXPECT_EQ(verified.exitCode, 0);
  EXPECT_EQ(verified.error, "TZK: Note: Dead bytes, which tzk compact drops: " + size +
                                " in p.tzk\nNo problems found: p.tzk\n");
  const RunResult json = Tzk({"verify", "p.tzk", "--json"});
  // The comma after the number makes the whole count match, not just its leading digits.
  EXPECT_NE(json.output.find("{\"kind\":\"dead-bytes\",\"note\":true,\"bytes\":" + size + ","),
            std::string::npos)
      << json.output;

  const RunResult compacted = Tzk({"compact", "p.tzk"});
  EXPECT_EQ(compacted.exitCode, 0) << compacted.error;
  EXPECT_EQ(compacted.output + compacted.error, "");
  // Compacted, the package equals one built from scratch: "small" starts at 2000 again, now with 6
  // bytes. EXPECT_TRUE keeps a failure from printing both packages.
  EXPECT_TRUE(ReadFile("p.tzk") ==
              RawPackage(kBig + "SMALL!", {{"big", 0, 2000}, {"small", 2000, 6}}));
  EXPECT_EQ(Tzk({"verify", "p.tzk"}).error, "No problems found: p.tzk\n");
}

TEST(PatchToolTest, SaysWhenItWritesThePackageInFull) {
  ScratchDir scratch;
  WriteFile("p.tzk", kPackage);
  WriteFile("tiny", "tiny");
  // A patch would leave the 2000 old bytes of "big" dead beside 4 + 5 = 9 live ones, so tzk falls
  // back to a full rewrite.
  const RunResult full = Tzk({"replace", "p.tzk", "big", "tiny", "--patch"});
  EXPECT_EQ(full.exitCode, 0);
  EXPECT_EQ(full.error,
            "TZK: Note: A patch would leave more dead bytes than live data, the package is "
            "written anew in full: p.tzk\n");
  EXPECT_EQ(Tzk({"verify", "p.tzk"}).error, "No problems found: p.tzk\n");
}

TEST(PatchToolTest, RefusalsAndUsage) {
  ScratchDir scratch;
  WriteFile("p.tzk", kPackage);
  WriteFile("new", "x");
  const RunResult both = Tzk({"replace", "p.tzk", "small", "new", "--patch", "--output", "o"});
  // Exit code 2 marks wrong usage; the refusals below, where the command line itself is sound,
  // exit with 1.
  EXPECT_EQ(both.exitCode, 2);
  EXPECT_NE(both.error.find("--patch"), std::string::npos) << both.error;
#ifndef _WIN32
  SetPermissionBits("p.tzk", 0444);
  const RunResult readOnly = Tzk({"replace", "p.tzk", "small", "new", "--patch"});
  EXPECT_EQ(readOnly.exitCode, 1);
  EXPECT_EQ(readOnly.error, "TZK: The package file is read-only, nothing was changed: p.tzk\n");
  // Writable again, so that the refusals below come from the link alone.
  SetPermissionBits("p.tzk", 0644);
  fs::rename("p.tzk", "real.tzk");
  fs::create_symlink("real.tzk", "p.tzk");
  // A patch, and the edits that write the package anew, alike: refused before a byte is
  // written, the backup included, and the link left as it stands.
  const std::vector<std::vector<std::string>> edits = {
      {"replace", "p.tzk", "small", "new", "--patch"},
      {"replace", "p.tzk", "small", "new"},
      {"replace", "p.tzk", "small", "new", "--backup", "undo.tzk"},
      {"remove", "p.tzk", "small"},
  };
  for (const auto& edit : edits) {
    // The argument counts 5, 4, 6 and 3 all differ, so the size tells which edit failed.
    SCOPED_TRACE(edit.size());
    const RunResult link = Tzk(edit);
    EXPECT_EQ(link.exitCode, 1);
    EXPECT_EQ(link.error,
              "TZK: The package is a link, which an edit does not write through, nothing was "
              "changed: p.tzk\n");
    EXPECT_TRUE(ReadFile("real.tzk") == kPackage);
    EXPECT_TRUE(fs::is_symlink("p.tzk"));
    EXPECT_FALSE(fs::exists("undo.tzk"));
    // Just real.tzk, the link p.tzk and new: a temporary file left behind would make it four.
    EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 3);
  }
#endif
  EXPECT_EQ(Tzk({"compact", "missing.tzk"}).exitCode, 1);
}

}  // namespace
}  // namespace tzk::test
