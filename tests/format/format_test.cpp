// The format's directory reader (format/format.h): why it refuses a file; and the directory a
// rewrite writes from the package's own entries laid out anew.
#include "format/format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/buffered.h"
#include "platform/fs.h"
#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

// The directory reader tells why it refuses a file.
TEST(CoreFormatTest, ReaderSaysWhyItRefuses) {
  ScratchDir scratch;
  struct Case {
    const char* what;
    std::string bytes;
    // kOk stands for "no refusal", so the cases that must pass and those that must fail share one
    // table.
    format::Reason reason;
  };
  // A trailer right after "x" starts at 1, so a directory at 2 lies past it. In "more records than
  // room" the trailer promises two records where one of 13 bytes stands. In "a name past the
  // trailer" the length says 5, so the record needs 4 + 5 + 8 = 17 bytes, but only 13 come before
  // the trailer.
  const Case cases[] = {
      {"empty", "", format::Reason::kOk},
      {"sound", RawPackage("x", {{"x", 0, 1}}), format::Reason::kOk},
      {"unusable, which the reader leaves to its callers", RawPackage("x", {{"x", 0, 1}}, 1),
       format::Reason::kOk},
      {"shorter than a trailer", "abc", format::Reason::kTooShort},
      {"negative count", RawTrailer(-1, 0), format::Reason::kTrailerOutside},
      {"directory past the trailer", "x" + RawTrailer(0, 2), format::Reason::kTrailerOutside},
      {"negative directory", RawTrailer(0, -1), format::Reason::kTrailerOutside},
      {"more records than room", RawRecord({"x", 0, 0}) + RawTrailer(2, 0),
       format::Reason::kDirectoryOutside},
      {"a record without a name", std::string(12, '\0') + RawTrailer(1, 0),
       format::Reason::kRecordOutside},
      {"a name past the trailer", Le32(5) + "x" + Le32(0) + Le32(0) + RawTrailer(1, 0),
       format::Reason::kRecordOutside},
      {"the longest name a record holds", RawPackage("x", {{std::string(65536, 'n'), 0, 1}}),
       format::Reason::kOk},
      {"a name longer than any writer makes", RawPackage("x", {{std::string(65537, 'n'), 0, 1}}),
       format::Reason::kNameTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("p.tzk", c.bytes);
    platform::File file;
    // Fatal, since without an open file the checks below would say nothing about the reader.
    ASSERT_TRUE(file.Open("p.tzk", platform::File::Mode::kRead));
    format::Trailer trailer;
    std::vector<Entry> entries;
    const format::ReadResult read = format::ReadDirectory(file, &trailer, &entries);
    EXPECT_EQ(read.reason, c.reason);
    // The size is reported on a refusal too, even for a file too short to hold a trailer.
    EXPECT_EQ(read.fileSize, static_cast<std::int64_t>(c.bytes.size()));
    if (read.reason != format::Reason::kOk) {
      // A refusal hands back no entries, so a caller cannot mistake part of a directory for all of
      // it.
      EXPECT_TRUE(entries.empty());
    }
  }
}

// The entries one after the other from 0, whatever their old offsets, each of its own size but
// the resized ones; and a name that no record holds refuses the directory.
TEST(CoreFormatTest, DirectoryInOrderLaysTheEntriesOutAnew) {
  ScratchDir scratch;
  // The old offsets are neither ascending nor adjacent, so a layout that kept or sorted by them
  // would not match the expected records.
  const std::vector<Entry> entries = {{"a", 100, 5}, {"bb", 3, 7}, {"c", 50, 2}};
  struct Case {
    const char* what;
    // Each item is an entry's index, counted from 0, and its new size.
    std::vector<format::Resized> resized;
    std::vector<RawEntry> records;
  };
  // In the last case "bb" shrinks to 0 and still keeps its record at 5, so "c" starts at 5 as
  // well, with its new size 4.
  const Case cases[] = {
      {"none resized: gaps and order closed up", {}, {{"a", 0, 5}, {"bb", 5, 7}, {"c", 12, 2}}},
      {"the first larger", {{0, 9}}, {{"a", 0, 9}, {"bb", 9, 7}, {"c", 16, 2}}},
      {"the middle emptied, the last larger",
       {{1, 0}, {2, 4}},
       {{"a", 0, 5}, {"bb", 5, 0}, {"c", 5, 4}}},
  };
  // 123 is not the sum of the sizes in any case (14, 18 and 9), which shows that the trailer is
  // written as given, not worked out from the entries.
  const format::Trailer trailer{3, 123, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::File file;
    ASSERT_TRUE(file.Open("d", platform::File::Mode::kWrite));
    platform::BufferedWriter out(file);
    ASSERT_TRUE(format::WriteDirectoryInOrder(out, entries, c.resized, trailer));
    // Flush comes before Close, as bytes still in the writer's buffer would otherwise be absent
    // from the file read back below.
    ASSERT_TRUE(out.Flush() && file.Close());
    std::string expected;
    for (const RawEntry& record : c.records) expected += RawRecord(record);
    EXPECT_EQ(ReadFile("d"), expected + RawTrailer(3, 123, 2));
  }
  // One byte over the 65536 that the reader accepts, and in the second entry, so a check of the
  // first name alone would miss it.
  const std::vector<Entry> tooLong = {{"a", 0, 1}, {std::string(65537, 'n'), 1, 1}};
  platform::File file;
  ASSERT_TRUE(file.Open("d", platform::File::Mode::kWrite));
  platform::BufferedWriter out(file);
  EXPECT_FALSE(format::WriteDirectoryInOrder(out, tooLong, {}, trailer));
}

}  // namespace
}  // namespace tzk::test
