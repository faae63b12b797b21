// JSON strings from raw bytes: valid UTF-8 as it is, anything else one character per byte; and
// the writer's commas and nesting.
#include "platform/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tzk::test {
namespace {

TEST(JsonTest, StringsKeepValidUtf8AndGiveAnythingElseByteForByte) {
  const struct {
    std::string bytes;
    std::string json;
  } cases[] = {
      {"", R"("")"},
      {"sounds/door.wav", R"("sounds/door.wav")"},
      {"quote\" back\\slash /", R"("quote\" back\\slash /")"},
      // Control characters, C0, DEL and C1, never raw: nothing a name holds moves a terminal.
      {std::string("nul\0lf\ntab\tesc\x1b"
                   "del\x7f",
                   19),
       R"("nul\u0000lf\u000Atab\u0009esc\u001Bdel\u007F")"},
      {"c1\xc2\x80\xc2\x9b"
       "end\xc2\xa0",
       "\"c1\\u0080\\u009Bend\xc2\xa0\""},
      // Every length of valid sequence, at the edges of what is allowed.
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
      {"\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf", "\"\xed\x9f\xbf\xee\x80\x80\xf4\x8f\xbf\xbf\""},
      // Not valid UTF-8 throughout: the whole string one character per byte, U+0000 to U+00FF.
      {"\xff", R"("\u00FF")"},
      {"caf\xe9", R"("caf\u00E9")"},
      {"\x80"
       "a\xbf",
       R"("\u0080a\u00BF")"},
      {"\xc0\xaf", R"("\u00C0\u00AF")"},            // an overlong "/"
      {"\xe0\x80\xaf", R"("\u00E0\u0080\u00AF")"},  // another
      {"\xf0\x80\x80\xaf", R"("\u00F0\u0080\u0080\u00AF")"},
      {"\xed\xa0\x80", R"("\u00ED\u00A0\u0080")"},            // U+D800, a surrogate
      {"\xed\xbf\xbf", R"("\u00ED\u00BF\u00BF")"},            // U+DFFF
      {"\xf4\x90\x80\x80", R"("\u00F4\u0090\u0080\u0080")"},  // above U+10FFFF
      {"\xf5\x80\x80\x80", R"("\u00F5\u0080\u0080\u0080")"},
      {"\xe2\x82"
       "x",
       R"("\u00E2\u0082x")"},             // cut short, then ASCII
      {"\xe2\x82", R"("\u00E2\u0082")"},  // cut short by the end
      {"\xc3", R"("\u00C3")"},
      {"\"q\x01\\\xff", R"("\"q\u0001\\\u00FF")"},  // escaped as in UTF-8 strings
      {"\xc3\xc3\xa9", R"("\u00C3\u00C3\u00A9")"},  // a lead byte, then a whole sequence
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(platform::JsonString(c.bytes), c.json);
  }
}

TEST(JsonTest, WriterPutsCommasBetweenValuesAndNothingElse) {
  platform::JsonWriter empty;
  empty.BeginObject().Key("list").BeginArray().EndArray().Key("object").BeginObject().EndObject();
  empty.EndObject();
  EXPECT_EQ(empty.text(), R"({"list":[],"object":{}})");

  platform::JsonWriter full;
  full.BeginObject().Key("name\n").String("a\xff").Field("f", "b\xfe").Field("g", "ok");
  full.Key("items").BeginArray();
  for (int i = 0; i < 2; ++i) {
    full.BeginObject().Key("n").Number(i - 1).Key("ok").Bool(i == 1).EndObject();
  }
  full.Number(INT64_MIN).EndArray().Key("big").Number(INT64_MAX).EndObject();
  EXPECT_EQ(
      full.text(),
      R"({"name\u000A":"a\u00FF","f":"b\u00FE","f_is_bytes":true,"g":"ok","items":[{"n":-1,"ok":false},{"n":0,"ok":true},)"
      R"(-9223372036854775808],"big":9223372036854775807})");
}

}  // namespace
}  // namespace tzk::test
