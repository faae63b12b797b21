// Messages are one line each, whatever the names and paths they carry hold.
#include "platform/output.h"

#include <gtest/gtest.h>

#include <string>

namespace tzk::test {
namespace {

TEST(OutputTest, ControlBytesInAMessageCannotEndItsLine) {
  const struct {
    const char* name;
    const char* said;
  } cases[] = {
      {"plain/name.tex", "TZK: x: plain/name.tex\n"},
      {"evil\nTZK: a message of its own", "TZK: x: evil\\x0ATZK: a message of its own\n"},
      {"cr\rtab\tesc\x1b[2Jdel\x7f", "TZK: x: cr\\x0Dtab\\x09esc\\x1B[2Jdel\\x7F\n"},
      {"caf\xc3\xa9", "TZK: x: caf\xc3\xa9\n"},  // bytes above 0x7f are not control bytes
      {"", "TZK: x: \n"},
  };
  for (const auto& c : cases) {
    std::string sink;
    platform::CaptureOutput(&sink);
    platform::Print("TZK: x: %s\n", c.name);
    platform::CaptureOutput(nullptr);
    EXPECT_EQ(sink, c.said);
  }
}

// The word-at-a-time test agrees with the byte-by-byte rule for every byte, at every place of a
// word and of the tail after the last whole one, among bytes on either side of the edges.
TEST(OutputTest, HasControlByteFindsExactlyTheBytesEscapedWrites) {
  for (const char filler : {'a', '\x80', '\xff', '\x20', '\x7e'}) {
    for (std::size_t at = 0; at < 19; ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string text(19, filler);
        text[at] = static_cast<char>(byte);
        const bool control = byte < 0x20 || byte == 0x7f;
        ASSERT_EQ(platform::HasControlByte(text), control) << "byte " << byte << " at " << at;
        ASSERT_EQ(platform::Escaped(text) != text, control);
      }
    }
  }
  EXPECT_FALSE(platform::HasControlByte(""));
}

}  // namespace
}  // namespace tzk::test
