// Messages are one line each, and show what they carry as it reads, whatever the names and paths
// they carry hold.
#include <gtest/gtest.h>
#include <tzk/platform/output.h>

#include <cstdint>
#include <string>

#ifdef _WIN32
#include "platform/fs.h"
#endif

namespace tzk::test {
namespace {

// The characters that change how a line is shown: C0, DEL, C1 and the bidirectional controls.
bool IsControl(std::uint32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x61c || c == 0x200e || c == 0x200f ||
         (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// Each byte as \xNN.
std::string AllEscaped(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 0xf];
  }
  return out;
}

// `c` in the encoding of the system's names; false when it has none there.
bool Narrow(std::uint32_t c, std::string* out) {
#ifdef _WIN32
  std::wstring wide;
  if (c >= 0x10000) return false;  // in no code page Windows names are in, but UTF-8
  wide.push_back(static_cast<wchar_t>(c));
  return platform::ToCodePage(wide, out);
#else
  out->clear();
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xc0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xe0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out->push_back(static_cast<char>(0xf0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
  return true;
#endif
}

std::string Said(const std::string& name) {
  std::string sink;
  platform::CaptureOutput(&sink);
  platform::Print("TZK: x: %s\n", name.c_str());
  platform::CaptureOutput(nullptr);
  return sink;
}

TEST(OutputTest, ControlBytesInAMessageCannotEndItsLine) {
  const struct {
    const char* name;
    const char* said;
  } cases[] = {
      {"plain/name.tex", "TZK: x: plain/name.tex\n"},
      {"evil\nTZK: a message of its own", "TZK: x: evil\\x0ATZK: a message of its own\n"},
      {"cr\rtab\tesc\x1b[2Jdel\x7f", "TZK: x: cr\\x0Dtab\\x09esc\\x1B[2Jdel\\x7F\n"},
      {"", "TZK: x: \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Said(c.name), c.said);
}

// In UTF-8 the C1 and bidirectional controls are escaped byte by byte, and a byte from 0x80 to
// 0x9f only where it is no part of a character; the letters of every script are left alone.
TEST(OutputTest, DisplayControlsOfUtf8AreEscapedAndLettersAreNot) {
#ifdef _WIN32
  GTEST_SKIP() << "names are in the system code page here; the test below covers its rule";
#endif
  const struct {
    const char* what;
    std::string name;
    std::string shown;
  } cases[] = {
      {"CSI, U+009B",
       "a\xc2\x9b"
       "31mred",
       "a\\xC2\\x9B31mred"},
      {"RLO, U+202E", "photo\xe2\x80\xaegpj.exe", "photo\\xE2\\x80\\xAEgpj.exe"},
      {"LRI and PDI", "x\xe2\x81\xa6y\xe2\x81\xa9", "x\\xE2\\x81\\xA6y\\xE2\\x81\\xA9"},
      {"the marks", "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xD8\\x9C"},
      {"a raw 0x9b",
       "raw\x9b"
       "2J",
       "raw\\x9B2J"},
      {"\xc3\xa9 (C3 A9)", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xc4\x81 (C4 81)", "\xc4\x81", "\xc4\x81"},
      {"CJK", "\xe4\xb8\xad\xe6\x96\x87.txt", "\xe4\xb8\xad\xe6\x96\x87.txt"},
      {"a character cut short", "cut\xe2\x80.txt", "cut\xe2\\x80.txt"},
      {"an overlong CSI", "\xc1\x9b\xe0\x82\x9b", "\xc1\\x9B\xe0\\x82\\x9B"},
      {"Latin-1 letters", "caf\xe9 \xff", "caf\xe9 \xff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::Escaped(c.name), c.shown);
    EXPECT_EQ(Said(c.name), "TZK: x: " + c.shown + "\n");
    EXPECT_EQ(platform::HasControlByte(c.name), c.shown != c.name);
  }
}

// Every character of the system's encoding, among ASCII on either side and across the edge of
// an eight-byte word: its bytes are escaped, each as \xNN, when it is a control, and else left
// as they are; HasControlByte says the same.
TEST(OutputTest, EachCharacterIsEscapedExactlyWhenItIsAControl) {
  const std::string before = "0123456";  // the character starts in the first word, ends in the next
  for (std::uint32_t c = 0; c <= 0x10ffff; ++c) {
    std::string narrow;
    if ((c >= 0xd800 && c <= 0xdfff) || !Narrow(c, &narrow)) continue;
    const std::string text = before + narrow + "abcdefgh";
    const bool control = IsControl(c);
    const std::string shown = before + (control ? AllEscaped(narrow) : narrow) + "abcdefgh";
    ASSERT_EQ(platform::Escaped(text), shown) << "U+" << std::hex << c;
    ASSERT_EQ(platform::HasControlByte(text), control) << "U+" << std::hex << c;
    ASSERT_EQ(platform::HasControlByte(narrow), control) << "U+" << std::hex << c;
  }
}

// The word-at-a-time test agrees with Escaped for every byte, and every pair of bytes, at every
// place of a word and of the tail after the last whole one, among bytes on either side of the
// edges; in UTF-8 a byte that starts no character is a control from 0x80 to 0x9f alone.
TEST(OutputTest, HasControlByteFindsExactlyTheBytesEscapedWrites) {
#ifdef _WIN32
  const bool utf8 = false;  // the rule of the code page: the test above checks it
#else
  const bool utf8 = true;
#endif
  const auto single = [](int byte) { return byte < 0x20 || (byte >= 0x7f && byte <= 0x9f); };
  for (const char filler : {'a', '\xff', '\x20', '\x7e'}) {
    for (std::size_t at = 0; at < 19; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string text(19, filler);
        text[at] = static_cast<char>(byte);
        const bool escaped = platform::Escaped(text) != text;
        ASSERT_EQ(platform::HasControlByte(text), escaped) << "byte " << byte << " at " << at;
        if (utf8) {
          ASSERT_EQ(escaped, single(byte)) << "byte " << byte << " at " << at;
        }
      }
    }
  }
  for (const std::size_t at : {std::size_t{6}, std::size_t{7}, std::size_t{17}}) {
    for (int first = 0; first < 256; ++first) {
      for (int second = 0; second < 256; ++second) {
        std::string text(19, 'a');
        text[at] = static_cast<char>(first);
        text[at + 1] = static_cast<char>(second);
        const bool escaped = platform::Escaped(text) != text;
        ASSERT_EQ(platform::HasControlByte(text), escaped)
            << first << " " << second << " at " << at;
        if (!utf8) continue;
        // Two bytes are one character when the first leads two and the second continues it.
        const bool pair = first >= 0xc2 && first <= 0xdf && second >= 0x80 && second <= 0xbf;
        const std::uint32_t c = ((first & 0x1fu) << 6) | (second & 0x3fu);
        ASSERT_EQ(escaped, pair ? IsControl(c) : single(first) || single(second))
            << first << " " << second << " at " << at;
      }
    }
  }
  EXPECT_FALSE(platform::HasControlByte(""));
}

}  // namespace
}  // namespace tzk::test
