// The JSON documents of list, verify and diff, read back by a JSON parser field by field, names
// that are no valid UTF-8 included.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/package/raw_package.h"
#include "tests/support/support.h"

#if TZK_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

namespace tzk::test {
namespace {

#if TZK_HAVE_NLOHMANN_JSON

using Json = nlohmann::json;

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// The document `text`, parsed. This parser refuses the lone low surrogates \uDCXX that stand for
// the bytes of a name that are no UTF-8: they are read as U+F7XX instead, which Bytes turns back
// into the byte (no name here holds U+F780 to U+F7FF of its own).
Json Parse(const std::string& text) {
  std::string mapped;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      mapped.push_back(text[i]);
      continue;
    }
    const std::string escape = text.substr(i, 6);
    const bool surrogate =
        escape.size() == 6 && (escape.substr(2, 2) == "DC" || escape.substr(2, 2) == "dc");
    if (escape[1] == 'u' && surrogate && IsHex(escape[4]) && IsHex(escape[5])) {
      mapped += "\\uF7" + escape.substr(4, 2);
      i += 5;
    } else {
      mapped += escape.substr(0, 2);
      ++i;
    }
  }
  return Json::parse(mapped);  // throws, failing the test, on anything that is not JSON
}

// A string of a parsed document as the bytes it stands for: each U+F780 to U+F7FF (as Parse
// reads \uDCXX) the byte XX, every other character its UTF-8.
std::string Bytes(const Json& value) {
  const std::string text = value.get<std::string>();
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead == 0xEF && i + 2 < text.size()) {
      const unsigned code = (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                            (static_cast<unsigned char>(text[i + 2]) & 0x3Fu) | 0xF000u;
      if (code >= 0xF780 && code <= 0xF7FF) {
        bytes.push_back(static_cast<char>(code - 0xF700));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return bytes;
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
  EXPECT_EQ(Bytes(document.at("package")), "p.tzk");
  EXPECT_EQ(document.at("total_bytes"), 7);
  const Json& resources = document.at("resources");
  ASSERT_EQ(resources.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(resources[i].size(), 3u);
    EXPECT_EQ(Bytes(resources[i].at("name")), entries[i].name);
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
  EXPECT_EQ(Bytes(document.at("package")), "bad.tzk");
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
    EXPECT_EQ(problems[i].size(), 4u);
    EXPECT_EQ(problems[i].at("kind"), wanted[i].kind);
    EXPECT_EQ(problems[i].at("note"), wanted[i].note);
    EXPECT_EQ(Bytes(problems[i].at("name")), wanted[i].name);
    EXPECT_EQ(Bytes(problems[i].at("message")), said[i]);
  }
  EXPECT_EQ(
      said[0],
      "TZK: Resource data overlaps another resource's: odd\xff\\x01\\x1B[2J\"\xe2\x82/\\x00x");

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
  EXPECT_EQ(Bytes(document.at("a")), "a.tzk");
  EXPECT_EQ(Bytes(document.at("b")), "b.tzk");
  EXPECT_EQ(document.at("same"), false);
  const std::pair<std::string, const char*> wanted[] = {
      {"gone", "removed"}, {"new", "added"}, {kOddName, "changed"}};
  const Json& differences = document.at("differences");
  ASSERT_EQ(differences.size(), std::size(wanted));
  for (std::size_t i = 0; i < differences.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(differences[i].size(), 2u);
    EXPECT_EQ(Bytes(differences[i].at("name")), wanted[i].first);
    EXPECT_EQ(differences[i].at("change"), wanted[i].second);
  }

  const RunResult same = Tzk({"diff", "a.tzk", "a.tzk", "--json"});
  EXPECT_EQ(same.exitCode, 0);
  EXPECT_EQ(Parse(same.output),
            Json({{"a", "a.tzk"}, {"b", "a.tzk"}, {"same", true}, {"differences", Json::array()}}));
}

#else

TEST(JsonOutputTest, SkippedWithoutAJsonParser) {
  GTEST_SKIP() << "nlohmann json was not found when the build was configured: the JSON documents "
                  "are not read back here (the writer's own tests still run)";
}

#endif

}  // namespace
}  // namespace tzk::test
