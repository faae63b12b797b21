// Text to UTF-16: strict UTF-8 at every boundary of its forms, and on Windows the system code
// page as the system converts it.
#include "platform/utf16.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include "platform/fs.h"
#endif

namespace tzk::test {
namespace {

using namespace std::string_literals;

// Runs byte strings through the UTF-16 converters and checks both the returned verdict and the
// units written through the pointer. A table drives Utf8ToUtf16, where a refused row also expects
// empty output. ToUtf16 is then tested per platform: on Windows by a round trip through
// ToCodePage, elsewhere with UTF-8 literals.
TEST(Utf8ToUtf16Test, TakesEveryCharacterInItsShortestFormAndNothingElse) {
  struct Case {
    const char* name;
    std::string text;
    std::u16string units;  // empty with `valid` false
    bool valid;
  };
  // The `s` suffix keeps the leading NUL, at which a plain literal would end. U+1F600 less 0x10000
  // is 0xF600, so its pair is D83D DE00 and that row expects four units. "b" stands in a literal
  // of its own because \xC2b would read as one hex escape.
  const Case cases[] = {
      {"empty", "", u"", true},
      {"U+0000 and U+007F", "\0\x7F"s, u"\u0000\u007F"s, true},
      {"U+0080 and U+07FF", "\xC2\x80\xDF\xBF", u"\u0080\u07FF", true},
      {"U+0800", "\xE0\xA0\x80", u"\u0800", true},
      {"U+D7FF and U+E000, around the surrogates", "\xED\x9F\xBF\xEE\x80\x80", u"\uD7FF\uE000",
       true},
      {"U+FFFF", "\xEF\xBF\xBF", u"\uFFFF", true},
      {"U+10000", "\xF0\x90\x80\x80", u"\U00010000", true},
      {"U+1F600 between ASCII", "a\xF0\x9F\x98\x80z", u"a\U0001F600z", true},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
      {"a lone continuation byte", "\x80", u"", false},
      {"an overlong two-byte form", "\xC1\xBF", u"", false},
      {"an overlong three-byte form", "\xE0\x9F\xBF", u"", false},
      {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", u"", false},
      {"the first surrogate", "\xED\xA0\x80", u"", false},
      {"the last surrogate", "\xED\xBF\xBF", u"", false},
      {"U+110000", "\xF4\x90\x80\x80", u"", false},
      {"a lead byte F5", "\xF5\x80\x80\x80", u"", false},
      {"FF", "\xFF", u"", false},
      {"a sequence cut short by the end", "ok\xE2\x82", u"", false},
      {"a sequence cut short by ASCII", "\xE2(\xA1", u"", false},
      {"a lead byte cut short in the middle",
       "a\xC2"
       "b",
       u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts non-empty, so a call that appends or leaves the output alone fails, as does one that
    // keeps the "ok" before a cut sequence.
    std::u16string units = u"left over";
    EXPECT_EQ(platform::Utf8ToUtf16(c.text, &units), c.valid);
    EXPECT_EQ(units, c.units);
  }
}

#ifdef _WIN32
// What the code page holds converts back to the UTF-16 it came from; ASCII is itself.
TEST(ToUtf16Test, TakesTheSystemCodePage) {
  for (const std::wstring& text :
       {std::wstring(L"Hi there"), std::wstring(L"Gr\u00fc\u00dfe \u20ac"),
        std::wstring(L"\u0141\u00f3d\u017a"), std::wstring(L"")}) {
    std::string narrow;
    if (!platform::ToCodePage(text, &narrow)) continue;  // not in this code page
    std::u16string units;
    EXPECT_TRUE(platform::ToUtf16(narrow, &units));
    // wchar_t is 16 bits on Windows, so copying element by element keeps the units.
    EXPECT_EQ(units, std::u16string(text.begin(), text.end()));
  }
}
#else
TEST(ToUtf16Test, TakesUtf8) {
  std::u16string units;
  EXPECT_TRUE(
      platform::ToUtf16("Gr\xC3\xBC\xC3\x9F"
                        "e",
                        &units));
  EXPECT_EQ(units, u"Gr\u00FC\u00DFe");
  // `units` still holds the text converted above, so the next check shows that a failure clears
  // it.
  EXPECT_FALSE(platform::ToUtf16("G\xFC", &units));
  EXPECT_EQ(units, u"");
}
#endif

}  // namespace
}  // namespace tzk::test
