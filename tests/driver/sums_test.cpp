// tzk sum and tzk verify --sums: lines as sha256sum writes and checks them, a changed byte found
// in exactly its resource, and sums files refused line by line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

#if TZK_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

namespace tzk::test {
namespace {

using Resources = std::vector<std::pair<std::string, std::string>>;

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

// A package holding `resources`, in that order, each one's bytes after the one before.
void WritePackage(const std::string& path, const Resources& resources) {
  std::string data;
  std::vector<RawEntry> entries;
  for (const auto& [name, bytes] : resources) {
    entries.push_back(
        {name, static_cast<std::int32_t>(data.size()), static_cast<std::int32_t>(bytes.size())});
    data += bytes;
  }
  WriteFile(path, RawPackage(data, entries));
}

const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

Resources Sample() {
  return {{"abc", "abc"},       {"sub/big.bin", Patterned(5 << 20, 3)},
          {"empty", ""},        {"sub/with space.txt", "spaced"},
          {"line\nfeed", "lf"}, {"sub/tab\there", "tab"}};
}

#ifndef _WIN32
TEST(SumsTest, LinesAreSha256sumsAndCheckAnExtractedTree) {
  ScratchDir scratch;
  if (RunProgram("/bin/sh", {"-c", "command -v sha256sum"}).exitCode != 0) {
    GTEST_SKIP() << "no sha256sum on this machine";
  }
  Resources resources = Sample();
  // sha256sum's escapes: a line that starts with "\" and the name's "\" as "\\".
  resources.push_back({"back\\slash", "bs"});
  resources.push_back({"carriage\rreturn", "cr"});
  WritePackage("p.tzk", resources);
  std::vector<std::string> args = {"-c", "cd src && exec sha256sum -- \"$@\"", "sh"};
  for (const auto& [name, bytes] : resources) {
    WriteFile("src/" + name, bytes);
    args.push_back(name);
  }
  const RunResult theirs = RunProgram("/bin/sh", args);
  ASSERT_EQ(theirs.exitCode, 0) << theirs.error;
  for (const char* jobs : {"1", "4"}) {
    const RunResult ours = Tzk({"sum", "p.tzk", "-j", jobs});
    EXPECT_EQ(ours.exitCode, 0) << ours.error;
    EXPECT_EQ(ours.bytes, theirs.bytes) << "with -j " << jobs;
  }

  // Extracted, the tree checks with sha256sum -c. A "\" in a name is a separator to extraction,
  // so the tree is that of the sample, whose names extraction keeps as they are.
  WritePackage("q.tzk", Sample());
  WriteFile("q.sums", Tzk({"sum", "q.tzk"}).bytes);
  ASSERT_EQ(Tzk({"extract", "q.tzk", "out", "-q"}).exitCode, 0);
  const RunResult checked = RunProgram("/bin/sh", {"-c", "cd out && sha256sum -c ../q.sums"});
  EXPECT_EQ(checked.exitCode, 0) << checked.output << checked.error;
  EXPECT_EQ(Lines(checked.output).size(), Sample().size());
  // And so a line changed by one digit fails there, as in tzk verify.
  std::string sums = ReadFile("q.sums");
  sums[0] = sums[0] == '0' ? '1' : '0';
  WriteFile("q.sums", sums);
  EXPECT_EQ(RunProgram("/bin/sh", {"-c", "cd out && sha256sum -c --quiet ../q.sums"}).exitCode, 1);
}
#endif

TEST(SumsTest, AlgorithmsPatternsAndNamesWithNoLine) {
  ScratchDir scratch;
  WritePackage("p.tzk",
               {{"abc", "abc"}, {std::string("zero\0byte", 9), "z"}, {"empty", ""}, {"abc", ""}});
  const RunResult all = Tzk({"sum", "p.tzk"});
  EXPECT_EQ(all.exitCode, 1);
  EXPECT_EQ(all.output, kAbc + "  abc\n" + kEmpty + "  empty\n" + kEmpty + "  abc\n");
  EXPECT_EQ(all.error, "tzk: name holds a zero byte, left out of the sums: zero\\x00byte\n");

  const RunResult xxh = Tzk({"sum", "p.tzk", "abc", "--algo", "xxh128"});
  EXPECT_EQ(xxh.exitCode, 0) << xxh.error;
  EXPECT_EQ(xxh.output,
            "06b05ab6733a618578af5f94892f3950  abc\n99aa06d3014798d86001c324468d497f  abc\n");
  const RunResult none = Tzk({"sum", "p.tzk", "*.wav"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.output, "");
  EXPECT_NE(none.error.find("no resource matches: *.wav"), std::string::npos) << none.error;
  EXPECT_EQ(Tzk({"sum", "p.tzk", "--algo", "md5"}).exitCode, 2);
}

TEST(SumsTest, DataOutsideTheFileHasNoSum) {
  ScratchDir scratch;
  // "z" is empty, its offset past the file's end: cat and extract refuse it, and so does a sum.
  WriteFile("p.tzk", RawPackage("abc", {{"abc", 0, 3}, {"z", 1000, 0}}));
  const RunResult sum = Tzk({"sum", "p.tzk"});
  EXPECT_EQ(sum.exitCode, 1);
  EXPECT_EQ(sum.output, kAbc + "  abc\n");
  EXPECT_EQ(Lines(sum.error).at(0), "tzk: cannot sum z") << sum.error;
  WriteFile("p.sums", kAbc + "  abc\n" + kEmpty + "  z\n");
  const RunResult verify = Tzk({"verify", "p.tzk", "--sums", "p.sums"});
  EXPECT_EQ(verify.exitCode, 1);
  EXPECT_EQ(Lines(verify.error).at(0), "tzk: cannot sum z") << verify.error;
  EXPECT_EQ(Lines(verify.error).back(), "1 of 2 resources listed match their sums: p.tzk");
}

TEST(SumsTest, VerifyNamesEachResourceThatDiffersOrIsMissing) {
  ScratchDir scratch;
  // Two resources of one name: each line of that name is the next of them.
  Resources resources = Sample();
  resources.push_back({"abc", "second"});
  WritePackage("p.tzk", resources);
  const std::string sums = Tzk({"sum", "p.tzk"}).bytes;
  WriteFile("p.sums", sums);
  const RunResult sound = Tzk({"verify", "p.tzk", "--sums", "p.sums"});
  EXPECT_EQ(sound.exitCode, 0) << sound.error;
  // The count as verify's own lines are, among the library's messages (standard error).
  EXPECT_EQ(sound.error, "7 of 7 resources listed match their sums: p.tzk\n");
  // xxh128 lines among them check as well: each line's algorithm is its digest's length.
  const std::string xxhLine = Tzk({"sum", "p.tzk", "empty", "--algo", "xxh128"}).bytes;
  WriteFile("mixed.sums", xxhLine + sums);
  EXPECT_EQ(Tzk({"verify", "p.tzk", "--sums", "mixed.sums"}).exitCode, 1)
      << "empty is listed twice, the package holds it once";

  // One byte of the large resource flipped, past its first MiB: that one alone differs.
  std::string bytes = ReadFile("p.tzk");
  bytes[3 + (3 << 20) + 5] ^= 0x20;
  WriteFile("p.tzk", bytes);
  const RunResult flipped = Tzk({"verify", "p.tzk", "--sums", "p.sums", "-j", "3"});
  EXPECT_EQ(flipped.exitCode, 1);
  EXPECT_EQ(flipped.error,
            "tzk: differs from its sum: sub/big.bin\n"
            "6 of 7 resources listed match their sums: p.tzk\n");

  // A line for a resource the package lacks, and resources the file does not list.
  WritePackage("p.tzk", resources);
  WriteFile("other.sums", Lines(sums)[0] + "\n" + kAbc + "  gone.txt\n" + kAbc + "  abc\n");
  const RunResult other = Tzk({"verify", "p.tzk", "--sums", "other.sums"});
  EXPECT_EQ(other.exitCode, 1);
  EXPECT_EQ(other.error,
            "tzk: differs from its sum: abc\n"  // the second "abc" holds "second"
            "tzk: listed in the sums, not in the package: gone.txt\n"
            "tzk: note: not listed in the sums: sub/big.bin\n"
            "tzk: note: not listed in the sums: empty\n"
            "tzk: note: not listed in the sums: sub/with space.txt\n"
            "tzk: note: not listed in the sums: line\\x0Afeed\n"
            "tzk: note: not listed in the sums: sub/tab\\x09here\n"
            "1 of 3 resources listed match their sums: p.tzk\n");

#if TZK_HAVE_NLOHMANN_JSON
  const RunResult json = Tzk({"verify", "p.tzk", "--sums", "other.sums", "--json"});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_EQ(json.error, "");
  const nlohmann::json document = nlohmann::json::parse(json.output);
  EXPECT_EQ(document["differs"], nlohmann::json::array({"abc"}));
  EXPECT_EQ(document["missing"][0]["name"], "gone.txt");
  EXPECT_EQ(document["missing"][0]["line"], 2);
  EXPECT_EQ(document["unlisted"].size(), 5u);
  EXPECT_EQ(document["matched"], 1);
  EXPECT_EQ(document["listed"], 3);
  // What cannot be read is the document too, and standard error stays empty.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"verify", "p.tzk", "--sums", "none.sums", "--json"},
        std::vector<std::string>{"verify", "none.tzk", "--sums", "other.sums", "--json"}}) {
    const RunResult failed = Tzk(args);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.error, "");
    EXPECT_TRUE(nlohmann::json::parse(failed.output).contains("error")) << failed.output;
  }
#endif
}

TEST(SumsTest, MalformedSumsFilesAreRefusedLineByLine) {
  ScratchDir scratch;
  WritePackage("p.tzk", {{"abc", "abc"}});
  const std::string good = kAbc + "  abc\n";
  struct Case {
    const char* what;
    std::string file;
    std::string error;  // the lines on standard error
  };
  const std::vector<Case> cases = {
      {"bad hex", good + "zz" + kAbc.substr(2) + "  abc\n",
       "tzk: s:2: malformed sums line (the digest is not hex digits)\n"},
      {"wrong length", kAbc.substr(0, 40) + "  abc\n",
       "tzk: s:1: malformed sums line (the digest is neither 64 hex digits (sha256) nor 32 "
       "(xxh128))\n"},
      {"missing name", good + kAbc + "\n" + kAbc + "  \n",
       "tzk: s:2: malformed sums line (no name after the digest and two spaces)\n"
       "tzk: s:3: malformed sums line (no name after the digest and two spaces)\n"},
      {"CR LF", kAbc + "  abc\r\n",
       "tzk: s:1: malformed sums line (ends in CR LF; sums files end their lines in LF alone)\n"},
      {"an empty line", good + "\n" + good,
       "tzk: s:2: malformed sums line (the digest is not hex digits)\n"},
      {"a bad escape", "\\" + kAbc + "  a\\tb\n",
       "tzk: s:1: malformed sums line (a \\ in the escaped name before neither \\, n nor r)\n"},
      // What a failed `tzk sum p.tzk > s` leaves: no line, so nothing would be checked.
      {"no line at all", "", "tzk: no sums lines in s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("s", c.file);
    const RunResult result = Tzk({"verify", "p.tzk", "--sums", "s"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.error.find("match their sums"), std::string::npos)
        << "nothing is checked against a malformed file";
  }
  // However many lines are malformed, a hundred are named and the rest counted.
  std::string many;
  for (int i = 0; i < 250; ++i) many += "x\n";
  WriteFile("s", many);
  const RunResult result = Tzk({"verify", "p.tzk", "--sums", "s"});
  EXPECT_EQ(result.exitCode, 1);
  const std::vector<std::string> lines = Lines(result.error);
  ASSERT_EQ(lines.size(), 101u);
  EXPECT_EQ(lines.back(), "tzk: and 150 more malformed lines in the sums file: s");
  // No line for a package of no resource is every line there is to have.
  WriteFile("s", "");
  WritePackage("none.tzk", {});
  const RunResult nothing = Tzk({"verify", "none.tzk", "--sums", "s"});
  EXPECT_EQ(nothing.exitCode, 0) << nothing.error;
  EXPECT_EQ(nothing.error, "0 of 0 resources listed match their sums: none.tzk\n");
#if TZK_HAVE_NLOHMANN_JSON
  const RunResult empty = Tzk({"verify", "p.tzk", "--sums", "s", "--json"});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_EQ(empty.error, "");
  EXPECT_EQ(nlohmann::json::parse(empty.output).value("error", ""), "no sums lines in s")
      << empty.output;
#endif
  // A sums file that cannot be read.
  const RunResult missing = Tzk({"verify", "p.tzk", "--sums", "none.sums"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(Lines(missing.error).at(0), "tzk: cannot read the sums file: none.sums");
  EXPECT_EQ(Tzk({"verify", "p.tzk", "--sums", "s", "--portable"}).exitCode, 2);
}

}  // namespace
}  // namespace tzk::test
