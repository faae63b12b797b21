// The keys of the lip fields found wherever they fall in a line longer than the scanner's
// window: across the point where it reads on, and right after a start of the key that came to
// nothing.
#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include "tests/support/lip_support.h"

namespace tzk::test {
namespace {

using namespace std::string_literals;

constexpr std::size_t kWindow = 64 * 1024;

TEST(LipLineIoTest, AKeyIsFoundWhereverItFallsAcrossTheWindow) {
  ScratchDir scratch;
  const std::string block = "PLAINTEXT\r\n{\r\nold\r\n";
  for (std::size_t at = kWindow - 16; at <= kWindow + 1; ++at) {
    SCOPED_TRACE(at);
    // A start of the key that comes to nothing, then the key, its first byte at `at`.
    const std::string speaker = std::string(at - 11, 'x') + "speaker_nam" + "speaker_name Bob\r\n";
    EXPECT_EQ(lip::ReadSpeakerName(lip::SourceOf(speaker, "a")).value(), "Bob");
    const std::string plain = std::string(at - 5, 'x') + "PLAIN" + "PLAINTEXT\r\n{\r\nhi\r\n";
    EXPECT_EQ(lip::ReadPlainText(lip::SourceOf(plain, "a")).value(), "hi");
    const std::string phrase =
        block + std::string(at - block.size() - 6, 'x') + "PHRASE" + "PHRASE unicode 2 ab\r\n";
    WriteFile("a.lip", phrase);
    ASSERT_TRUE(lip::SetText("a.lip", "Hi"));
    EXPECT_EQ(ReadFile("a.lip"), "PLAINTEXT\r\n{\r\nHi\r\n" +
                                     std::string(at - block.size() - 6, 'x') + "PHRASE" +
                                     "PHRASE unicode 4 " + Wide("Hi") + "\r\n");
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace tzk::test
