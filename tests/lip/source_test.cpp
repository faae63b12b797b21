// The lip operations over a Source (bytes in memory, a resource of a package): the same values
// and the same bytes as over a file, Contents that say their size before they are written, and
// a source that fails handing its Error on.
#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include "tests/support/lip_support.h"

namespace tzk::test {
namespace {

using namespace std::string_literals;

// What Contents write, gathered.
Result<std::string> Written(const tzk::Contents& contents) {
  std::string bytes;
  const Result<void> written = contents.write([&bytes](const char* data, std::size_t size) {
    bytes.append(data, size);
    return true;
  });
  if (!written) return written.error();
  return bytes;
}

TEST(LipSourceTest, ASourceReadsAndIsSetAsTheSameBytesInAFileAre) {
  const std::vector<std::string> files = {
      "LIPSYNC 1\r\nPLAINTEXT\r\n{\r\nold  \r\n}\r\nPHRASE unicode 6 o\0l\0d\0\r\nspeaker_name Bob\r\n"s,
      "speaker_name Bob\rPLAINTEXT\r{\rHello there\r}\rPHRASE unicode 4 \n\0\r\0 tail\r"s,
      "x PLAINTEXT\n{\none\nPHRASE unicode 22 a\nPLAINTEXT\r\n{\r\nb\r\nc\r\n\r\nPLAINTEXT\n{\ntwo"s,
      "a speaker_name B\r\nspeaker_name C\r\n"s + std::string(70000, 'z') + "\r\nPLAINTEXT\r{\r"s,
      "PHRASE unicode x\r\nno fields\r\n"s,
  };
  ScratchDir scratch;
  for (const std::string& file : files) {
    SCOPED_TRACE(file.substr(0, 40));
    const lip::Source source = lip::SourceOf(file, "in memory");
    WriteFile("a.lip", file);
    EXPECT_EQ(lip::ReadPlainText(source).value(), lip::ReadPlainText("a.lip").value());
    EXPECT_EQ(lip::ReadSpeakerName(source).value(), lip::ReadSpeakerName("a.lip").value());

    const Result<std::optional<tzk::Contents>> text = lip::WithText(source, "new words");
    ASSERT_TRUE(text);
    ASSERT_TRUE(lip::SetText("a.lip", "new words"));
    if (text.value()) {
      const std::string bytes = Written(*text.value()).value();
      EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), text.value()->size);
      EXPECT_EQ(bytes, ReadFile("a.lip"));
    } else {
      EXPECT_EQ(ReadFile("a.lip"), file);
    }

    WriteFile("a.lip", file);
    const Result<std::optional<tzk::Contents>> speaker = lip::WithSpeakerName(source, "Al");
    ASSERT_TRUE(speaker);
    ASSERT_TRUE(lip::SetSpeakerName("a.lip", "Al"));
    if (speaker.value()) {
      const std::string bytes = Written(*speaker.value()).value();
      EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), speaker.value()->size);
      EXPECT_EQ(bytes, ReadFile("a.lip"));
    } else {
      EXPECT_EQ(ReadFile("a.lip"), file);
    }
  }
}

// Warnings come while the source is counted, errors name it by its name; a field it does not
// have gives no value, and nothing is made.
TEST(LipSourceTest, WarningsErrorsAndMissingFieldsNameTheSource) {
  const std::string blockOnly = "PLAINTEXT\r\n{\r\nold\r\n";
  std::vector<Error> warnings;
  lip::WriteOptions options;
  options.warning = [&warnings](const Error& warning) { warnings.push_back(warning); };
  const Result<std::optional<tzk::Contents>> text =
      lip::WithText(lip::SourceOf(blockOnly, "speech/a.lip"), "Hi", options);
  ASSERT_TRUE(text);
  ASSERT_TRUE(text.value());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].code, ErrorCode::kNotFound);
  EXPECT_EQ(warnings[0].path, "speech/a.lip");
  EXPECT_EQ(warnings[0].name, lip::kPhraseKey);

  const lip::Source empty = lip::SourceOf("", "speech/a.lip");
  EXPECT_EQ(lip::ReadPlainText(empty).value(), std::nullopt);
  EXPECT_EQ(lip::ReadSpeakerName(empty).value(), std::nullopt);
  EXPECT_FALSE(lip::WithText(empty, "Hi").value());
  EXPECT_FALSE(lip::WithSpeakerName(lip::SourceOf(blockOnly, "x"), "Al").value());

  const Error refused = lip::WithText(empty, "two\nlines").error();
  EXPECT_EQ(refused.code, ErrorCode::kLineBreak);
  EXPECT_EQ(refused.path, "speech/a.lip");
  lip::ReadOptions shortValues;
  shortValues.maxLength = 2;
  EXPECT_EQ(lip::ReadPlainText(lip::SourceOf(blockOnly, "x"), shortValues).error().code,
            ErrorCode::kTooLong);
}

// A source that fails after its first window: the Error it gives is the operation's, whether it
// comes while reading, counting or writing, and no Contents hand on a byte that was not read.
TEST(LipSourceTest, TheErrorOfASourceIsTheOperations) {
  const std::string file =
      std::string(100000, 'x') + "\r\nPLAINTEXT\r\n{\r\nold\r\nspeaker_name B\r\n";
  Error broken;
  broken.code = ErrorCode::kReadError;
  broken.subject = Subject::kPackage;
  broken.path = "game.tzk";
  int readsLeft = 0;
  lip::Source source = lip::SourceOf(file, "speech/a.lip");
  const auto inMemory = source.read;
  source.read = [&](std::int64_t offset, char* buffer, std::size_t length) {
    if (readsLeft-- == 0) return Result<std::size_t>(broken);
    return inMemory(offset, buffer, length);
  };
  for (const int reads : {0, 1}) {
    SCOPED_TRACE(reads);
    readsLeft = reads;
    EXPECT_EQ(lip::ReadPlainText(source).error().path, "game.tzk");
    readsLeft = reads;
    EXPECT_EQ(lip::ReadSpeakerName(source).error().path, "game.tzk");
    readsLeft = reads;
    EXPECT_EQ(lip::WithText(source, "Hi").error().path, "game.tzk");
    readsLeft = reads;
    EXPECT_EQ(lip::WithSpeakerName(source, "Al").error().path, "game.tzk");
  }
  readsLeft = 1000;
  const Result<std::optional<tzk::Contents>> made = lip::WithText(source, "Hi");
  ASSERT_TRUE(made);
  ASSERT_TRUE(made.value());
  readsLeft = 1;
  std::string bytes;
  const Result<void> written = made.value()->write([&bytes](const char* data, std::size_t size) {
    bytes.append(data, size);
    return true;
  });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().path, "game.tzk");
  EXPECT_EQ(bytes, file.substr(0, bytes.size()));
}

}  // namespace
}  // namespace tzk::test
