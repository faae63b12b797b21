// JSON strings from raw bytes: valid UTF-8 as it is, every other byte as \uDCXX; and the writer's
// commas and nesting.
#include "platform/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace tzk::test {
namespace {

TEST(JsonTest, StringsKeepValidUtf8AndEscapeEveryOtherByteOnItsOwn) {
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
      // Bytes of no valid sequence, each on its own; what follows them is read afresh.
      {"\xff", R"("\uDCFF")"},
      {"caf\xe9", R"("caf\uDCE9")"},
      {"\x80"
       "a\xbf",
       R"("\uDC80a\uDCBF")"},
      {"\xc0\xaf", R"("\uDCC0\uDCAF")"},            // an overlong "/"
      {"\xe0\x80\xaf", R"("\uDCE0\uDC80\uDCAF")"},  // another
      {"\xf0\x80\x80\xaf", R"("\uDCF0\uDC80\uDC80\uDCAF")"},
      {"\xed\xa0\x80", R"("\uDCED\uDCA0\uDC80")"},            // U+D800, a surrogate
      {"\xed\xbf\xbf", R"("\uDCED\uDCBF\uDCBF")"},            // U+DFFF
      {"\xf4\x90\x80\x80", R"("\uDCF4\uDC90\uDC80\uDC80")"},  // above U+10FFFF
      {"\xf5\x80\x80\x80", R"("\uDCF5\uDC80\uDC80\uDC80")"},
      {"\xe2\x82"
       "x",
       R"("\uDCE2\uDC82x")"},             // cut short, then ASCII
      {"\xe2\x82", R"("\uDCE2\uDC82")"},  // cut short by the end
      {"\xc3", R"("\uDCC3")"},
      {"\xc3\xc3\xa9", "\"\\uDCC3\xc3\xa9\""},  // a lead byte, then a whole sequence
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
  full.BeginObject().Key("name\n").String("a\xff").Key("items").BeginArray();
  for (int i = 0; i < 2; ++i) {
    full.BeginObject().Key("n").Number(i - 1).Key("ok").Bool(i == 1).EndObject();
  }
  full.Number(INT64_MIN).EndArray().Key("big").Number(INT64_MAX).EndObject();
  EXPECT_EQ(full.text(),
            R"({"name\u000A":"a\uDCFF","items":[{"n":-1,"ok":false},{"n":0,"ok":true},)"
            R"(-9223372036854775808],"big":9223372036854775807})");
}

}  // namespace
}  // namespace tzk::test
