// The JSON documents of list, verify and diff, read back by a JSON parser field by field, names
// that are no valid UTF-8 included.
#include <gtest/gtest.h>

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

#if TZK_HAVE_NLOHMANN_JSON

using Json = nlohmann::json;

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

Json Parse(const std::string& text) {
  return Json::parse(text);  // throws, failing the test, on anything that is not JSON
}

// The bytes a string told to hold bytes stands for: each of its characters, U+0000 to U+00FF,
// one byte.
std::string Latin1(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      bytes.push_back(text[i]);
    } else {
      EXPECT_TRUE(lead == 0xC2 || lead == 0xC3) << "a character above U+00FF";
      bytes.push_back(static_cast<char>(((lead & 0x03u) << 6) |
                                        (static_cast<unsigned char>(text[++i]) & 0x3Fu)));
    }
  }
  return bytes;
}

// The bytes the string `key` of `object` stands for: its UTF-8, or with `key`_is_bytes each of
// its characters one byte.
std::string Bytes(const Json& object, const std::string& key) {
  const std::string text = object.at(key).get<std::string>();
  if (!object.contains(key + "_is_bytes")) return text;
  EXPECT_EQ(object.at(key + "_is_bytes"), true);
  return Latin1(text);
}

// The bytes of each string of the array `key` of `object`: their UTF-8, or for each position
// `key`_is_bytes lists each of its characters one byte.
std::vector<std::string> BytesOfEach(const Json& object, const std::string& key) {
  std::vector<std::string> names = object.at(key).get<std::vector<std::string>>();
  if (object.contains(key + "_is_bytes")) {
    for (const std::size_t at : object.at(key + "_is_bytes").get<std::vector<std::size_t>>()) {
      names.at(at) = Latin1(names.at(at));
    }
  }
  return names;
}

// A name no valid UTF-8 (0xFF, and a sequence cut short), with control bytes and a quote.
const std::string kOddName = std::string("odd\xff\x01\x1b[2J\"\xe2\x82/\0x", 15);

TEST(JsonOutputTest, ListGivesEveryResourceWithItsNumbers) {
  ScratchDir scratch;
  WriteFile("empty.tzk", RawPackage("", {}));
  const RunResult empty = Tzk({"list", "empty.tzk", "--json"});
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_EQ(empty.error, "");
  EXPECT_EQ(Parse(empty.output),
            Json({{"package", "empty.tzk"}, {"resources", Json::array()}, {"total_bytes", 0}}));

  const std::vector<RawEntry> entries = {{"sounds/door.wav", 0, 4},
                                         {kOddName, 4, 2},
                                         {"caf\xc3\xa9", 6, 0},
                                         {"sounds/door.wav", 0, 1}};
  WriteFile("p.tzk", RawPackage("abcdef", entries));
  const RunResult run = Tzk({"list", "p.tzk", "--json"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.error, "");
  EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line";
  const Json document = Parse(run.output);
  EXPECT_EQ(document.size(), 3u);
  EXPECT_EQ(Bytes(document, "package"), "p.tzk");
  EXPECT_EQ(document.at("total_bytes"), 7);
  const Json& resources = document.at("resources");
  ASSERT_EQ(resources.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    // A name that is not UTF-8 says so.
    EXPECT_EQ(resources[i].size(), entries[i].name == kOddName ? 4u : 3u);
    EXPECT_EQ(Bytes(resources[i], "name"), entries[i].name);
    EXPECT_EQ(resources[i].at("offset"), entries[i].offset);
    EXPECT_EQ(resources[i].at("size"), entries[i].size);
  }
}

TEST(JsonOutputTest, VerifyGivesEachProblemAsItsLineSaysIt) {
  ScratchDir scratch;
  WriteFile("sound.tzk", RawPackage("abc", {{"a", 0, 3}}));
  const RunResult sound = Tzk({"verify", "sound.tzk", "--json"});
  EXPECT_EQ(sound.exitCode, 0);
  EXPECT_EQ(sound.error, "");
  EXPECT_EQ(Parse(sound.output),
            Json({{"package", "sound.tzk"}, {"problems", Json::array()}, {"counted", 0}}));

  WriteFile(
      "bad.tzk",
      RawPackage("abcdef",
                 {{"a", 0, 4}, {kOddName, 2, 2}, {"../up", 4, 1}, {"a", 5, 1}, {"far", 100, 5}}));
  const RunResult run = Tzk({"verify", "bad.tzk", "--json"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.error, "");
  const Json document = Parse(run.output);
  EXPECT_EQ(document.size(), 3u);
  EXPECT_EQ(Bytes(document, "package"), "bad.tzk");
  EXPECT_EQ(document.at("counted"), 4);
  const struct {
    const char* kind;
    bool note;
    std::string name;
  } wanted[] = {
      {"overlap", false, kOddName},    {"unsafe-name", false, kOddName},  // its control bytes
      {"unsafe-name", false, "../up"}, {"duplicate-name", true, "a"},
      {"out-of-range", false, "far"},
  };
  // Each message is the line verify prints without --json.
  const std::vector<std::string> said = Lines(Tzk({"verify", "bad.tzk"}).error);
  const Json& problems = document.at("problems");
  ASSERT_EQ(problems.size(), std::size(wanted));
  ASSERT_EQ(said.size(), std::size(wanted));
  for (std::size_t i = 0; i < problems.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(problems[i].size(), wanted[i].name == kOddName ? 6u : 4u);
    EXPECT_EQ(problems[i].at("kind"), wanted[i].kind);
    EXPECT_EQ(problems[i].at("note"), wanted[i].note);
    EXPECT_EQ(Bytes(problems[i], "name"), wanted[i].name);
    EXPECT_EQ(Bytes(problems[i], "message"), said[i]);
  }
  EXPECT_EQ(
      said[0],
      "TZK: Resource data overlaps another resource's: odd\xff\\x01\\x1B[2J\"\xe2\\x82/\\x00x");

  // A file that cannot be opened is a problem of the package, with no name.
  const RunResult missing = Tzk({"verify", "missing.tzk", "--json"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.error, "");
  EXPECT_EQ(Parse(missing.output), Json({{"package", "missing.tzk"},
                                         {"problems",
                                          {{{"kind", "not-found"},
                                            {"note", false},
                                            {"message", "TZK: Error opening file: missing.tzk"}}}},
                                         {"counted", 1}}));
}

TEST(JsonOutputTest, DiffGivesEachNameThatDiffersAndHow) {
  ScratchDir scratch;
  WriteFile("a.tzk", RawPackage("123", {{"kept", 0, 1}, {kOddName, 1, 1}, {"gone", 2, 1}}));
  WriteFile("b.tzk", RawPackage("1x4", {{"new", 2, 1}, {kOddName, 1, 1}, {"kept", 0, 1}}));
  const RunResult run = Tzk({"diff", "a.tzk", "b.tzk", "--json"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.error, "");
  const Json document = Parse(run.output);
  EXPECT_EQ(document.size(), 4u);
  EXPECT_EQ(Bytes(document, "a"), "a.tzk");
  EXPECT_EQ(Bytes(document, "b"), "b.tzk");
  EXPECT_EQ(document.at("same"), false);
  const std::pair<std::string, const char*> wanted[] = {
      {"gone", "removed"}, {"new", "added"}, {kOddName, "changed"}};
  const Json& differences = document.at("differences");
  ASSERT_EQ(differences.size(), std::size(wanted));
  for (std::size_t i = 0; i < differences.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(differences[i].size(), wanted[i].first == kOddName ? 3u : 2u);
    EXPECT_EQ(Bytes(differences[i], "name"), wanted[i].first);
    EXPECT_EQ(differences[i].at("change"), wanted[i].second);
  }

  const RunResult same = Tzk({"diff", "a.tzk", "a.tzk", "--json"});
  EXPECT_EQ(same.exitCode, 0);
  EXPECT_EQ(Parse(same.output),
            Json({{"a", "a.tzk"}, {"b", "a.tzk"}, {"same", true}, {"differences", Json::array()}}));
}

TEST(JsonOutputTest, VerifySumsGivesTheNamesOfItsListsAsBytesWhenNotUtf8) {
  ScratchDir scratch;
  // "caf\xe9" is "café" in Latin-1: as bytes it must not read as the UTF-8 name beside it.
  const std::string utf8 = "caf\xc3\xa9";
  const std::string latin1 = "caf\xe9";
  WriteFile("p.tzk",
            RawPackage("abc", {{utf8, 0, 1}, {latin1, 1, 1}, {"ok", 2, 1}, {kOddName, 0, 3}}));
  const std::string wrong(64, '0');
  WriteFile("p.sums", wrong + "  " + utf8 + "\n" + wrong + "  " + latin1 + "\n");
  const RunResult run = Tzk({"verify", "p.tzk", "--sums", "p.sums", "--json"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.error, "");
  const Json document = Parse(run.output);
  EXPECT_EQ(document.at("differs_is_bytes"), Json({1}));
  EXPECT_EQ(BytesOfEach(document, "differs"), (std::vector<std::string>{utf8, latin1}));
  EXPECT_EQ(document.at("unlisted_is_bytes"), Json({1}));
  EXPECT_EQ(BytesOfEach(document, "unlisted"), (std::vector<std::string>{"ok", kOddName}));
  // Names that are all UTF-8 have no companion.
  WriteFile("p.sums", wrong + "  " + utf8 + "\n");
  const Json plain = Parse(Tzk({"verify", "p.tzk", "--sums", "p.sums", "--json"}).output);
  EXPECT_EQ(plain.at("differs"), Json({utf8}));
  EXPECT_FALSE(plain.contains("differs_is_bytes")) << plain;
}

#else

TEST(JsonOutputTest, SkippedWithoutAJsonParser) {
  GTEST_SKIP() << "nlohmann json was not found when the build was configured: the JSON documents "
                  "are not read back here (the writer's own tests still run)";
}

#endif

}  // namespace
}  // namespace tzk::test
