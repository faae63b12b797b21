// The buffered reader and writer: the bytes of a region, in pieces of every size, and small
// writes reaching the file in order with large ones.
#include "platform/buffered.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/fs.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

using platform::BufferedReader;
using platform::BufferedWriter;
using platform::File;

// A region read in pieces that straddle the buffer's edges, with skips between them, gives the
// region's bytes and no others; the file's own position is not moved.
TEST(BufferedReaderTest, ReadsTheRegionInPiecesAcrossBufferEdges) {
  ScratchDir scratch;
  const std::string bytes = Patterned(10000, 3);
  WriteFile("f", bytes);
  File file;
  ASSERT_TRUE(file.Open("f", File::Mode::kRead));
  BufferedReader reader(file, 100, 9000, 64);
  std::string got;
  std::int64_t at = 100;
  std::size_t piece = 1;
  while (reader.Left() > 0) {
    const std::size_t n = std::min<std::size_t>(piece, static_cast<std::size_t>(reader.Left()));
    std::string part(n, '\0');
    ASSERT_TRUE(reader.Read(&part[0], n));
    ASSERT_EQ(part, bytes.substr(static_cast<std::size_t>(at), n)) << at;
    at += static_cast<std::int64_t>(n);
    const std::int64_t skip =
        std::min<std::int64_t>(static_cast<std::int64_t>(piece % 5), reader.Left());
    ASSERT_TRUE(reader.Skip(skip));
    at += skip;
    piece = piece * 3 % 200 + 1;
  }
  EXPECT_EQ(at, 9100);
  EXPECT_EQ(reader.Position(), 9000);
  char byte = 0;
  EXPECT_FALSE(reader.Read(&byte, 1));  // past the region
  ASSERT_TRUE(file.Read(&byte, 1));     // the file's position is still at its start
  EXPECT_EQ(byte, bytes[0]);
}

// A region that the file does not hold to its end fails when the reading gets there.
TEST(BufferedReaderTest, AFileShorterThanTheRegionIsAReadError) {
  ScratchDir scratch;
  WriteFile("f", "0123456789");
  File file;
  ASSERT_TRUE(file.Open("f", File::Mode::kRead));
  BufferedReader reader(file, 4, 100, 4);
  char got[4];
  EXPECT_TRUE(reader.Read(got, 4));
  EXPECT_FALSE(reader.Read(got, 4));
}

// Small writes, reservations filled by the caller and a write larger than the buffer land in
// the order they were made, and nothing reaches the file before a flush that is not due.
TEST(BufferedWriterTest, KeepsTheOrderOfSmallReservedAndLargeWrites) {
  ScratchDir scratch;
  File file;
  ASSERT_TRUE(file.Open("out", File::Mode::kWrite));
  BufferedWriter writer(file, 16);
  const std::string large = Patterned(40, 1);
  ASSERT_TRUE(writer.Write("abc", 3));
  char* room = writer.Reserve(5);
  ASSERT_NE(room, nullptr);
  std::memcpy(room, "12345", 5);
  writer.Unreserve(2);
  EXPECT_EQ(ReadFile("out"), "");
  EXPECT_EQ(writer.Reserve(20), nullptr);
  ASSERT_TRUE(writer.Write(large));
  ASSERT_TRUE(writer.Write("xyz", 3));
  EXPECT_EQ(writer.Buffered(), 3u);
  ASSERT_TRUE(writer.Flush());
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadFile("out"), "abc123" + large + "xyz");
}

}  // namespace
}  // namespace tzk::test
