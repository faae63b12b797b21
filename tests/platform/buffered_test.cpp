// The buffered reader and writer: the bytes of a region, in pieces of every size, and small
// writes reaching the file in order with large ones.
#include "platform/buffered.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/fs.h"
#include "tests/support/fault.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

using platform::BufferedReader;
using platform::BufferedWriter;
using platform::CopyResult;
using platform::File;
using platform::fault::Op;

// A region read in pieces that straddle the buffer's edges, with skips between them, gives the
// region's bytes and no others, whatever another reader of the file and a seek of the file's own
// position do in between.
TEST(BufferedReaderTest, ReadsTheRegionInPiecesAcrossBufferEdges) {
  ScratchDir scratch;
  const std::string bytes = Patterned(10000, 3);
  WriteFile("f", bytes);
  File file;
  ASSERT_TRUE(file.Open("f", File::Mode::kRead));
  BufferedReader reader(file, 100, 9000, 64);
  BufferedReader other(file, 0, 10000, 64);
  std::int64_t at = 100;
  std::size_t piece = 1;
  while (reader.Left() > 0) {
    char first = 0;
    ASSERT_TRUE(other.Read(&first, 1) && file.Seek(7));
    ASSERT_EQ(first, bytes[static_cast<std::size_t>(other.Position() - 1)]);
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

// Reset starts another region, whatever was left of the last one, and reads it with the buffer
// it has; CopyTo writes what is left of a region at the destination's position.
TEST(BufferedReaderTest, ResetStartsAnotherRegionAndCopyToWritesTheRest) {
  ScratchDir scratch;
  const std::string bytes = Patterned(5000, 4);
  WriteFile("f", bytes);
  File file, to;
  ASSERT_TRUE(file.Open("f", File::Mode::kRead));
  ASSERT_TRUE(to.Open("out", File::Mode::kWrite));
  BufferedReader reader(file, 10, 100, 64);
  char got[5];
  ASSERT_TRUE(reader.Read(got, 5));
  reader.Reset(3000, 1500);
  EXPECT_EQ(reader.Left(), 1500);
  EXPECT_EQ(reader.Position(), 0);
  ASSERT_TRUE(reader.Read(got, 5));
  EXPECT_EQ(std::string(got, 5), bytes.substr(3000, 5));
  ASSERT_TRUE(to.Write("<", 1));
  EXPECT_EQ(reader.CopyTo(to), CopyResult::kOk);
  EXPECT_EQ(reader.Left(), 0);
  ASSERT_TRUE(to.Close());
  EXPECT_EQ(ReadFile("out"), "<" + bytes.substr(3005, 1495));
}

// A copy that fails says on which side: the read of the region (the file ending inside it too)
// or the write of what was read.
TEST(BufferedReaderTest, CopyToSaysWhichSideFailed) {
  ScratchDir scratch;
  WriteFile("f", Patterned(1000, 5));
  const struct {
    const char* what;
    Op op;
    std::int64_t length;
    CopyResult expected;
  } cases[] = {
      {"failing read", Op::kRead, 500, CopyResult::kReadFailed},
      {"failing write", Op::kWrite, 500, CopyResult::kWriteFailed},
      {"file ends first", Op::kAny, 2000, CopyResult::kReadFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    File file, to;
    ASSERT_TRUE(file.Open("f", File::Mode::kRead));
    ASSERT_TRUE(to.Open("out", File::Mode::kWrite));
    BufferedReader reader(file, 0, c.length, 64);
    platform::fault::ScopedFault fault(c.op == Op::kAny ? 0 : 3, c.op);
    EXPECT_EQ(reader.CopyTo(to), c.expected);
  }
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

// Appended file data lands in order with the writes around it: read straight into the buffer when
// it fits, after a flush when the buffer is too full, and copied straight through when it is
// larger than the whole buffer.
TEST(BufferedWriterTest, AppendKeepsTheOrderOfFileDataAndWrites) {
  ScratchDir scratch;
  const std::string bytes = Patterned(100, 6);
  WriteFile("f", bytes);
  File from, file;
  ASSERT_TRUE(from.Open("f", File::Mode::kRead));
  ASSERT_TRUE(file.Open("out", File::Mode::kWrite));
  BufferedWriter writer(file, 16);
  ASSERT_TRUE(writer.Write("ab", 2));
  ASSERT_EQ(writer.Append(from, 5, 10), CopyResult::kOk);
  EXPECT_EQ(writer.Buffered(), 12u);
  ASSERT_EQ(writer.Append(from, 50, 8), CopyResult::kOk);  // no room: "ab" and the 10 go first
  EXPECT_EQ(ReadFile("out"), "ab" + bytes.substr(5, 10));
  ASSERT_EQ(writer.Append(from, 0, 0), CopyResult::kOk);
  ASSERT_EQ(writer.Append(from, 20, 40), CopyResult::kOk);  // larger than the buffer
  ASSERT_TRUE(writer.Write("z", 1));
  ASSERT_TRUE(writer.Flush());
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadFile("out"),
            "ab" + bytes.substr(5, 10) + bytes.substr(50, 8) + bytes.substr(20, 40) + "z");
}

// An append that fails says on which side, and leaves in the buffer only what was there: a read
// that fails or finds the file ending first, and the flush that had to make room.
TEST(BufferedWriterTest, AppendSaysWhichSideFailed) {
  ScratchDir scratch;
  WriteFile("f", Patterned(100, 7));
  const struct {
    const char* what;
    Op op;
    std::int64_t offset, size;
    CopyResult expected;
    std::size_t left;  // bytes buffered after it
  } cases[] = {
      {"failing read", Op::kRead, 0, 8, CopyResult::kReadFailed, 4},
      {"file ends first", Op::kAny, 95, 8, CopyResult::kReadFailed, 4},
      {"failing flush", Op::kWrite, 0, 14, CopyResult::kWriteFailed, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    File from, file;
    ASSERT_TRUE(from.Open("f", File::Mode::kRead));
    ASSERT_TRUE(file.Open("out", File::Mode::kWrite));
    BufferedWriter writer(file, 16);
    ASSERT_TRUE(writer.Write("abcd", 4));
    platform::fault::ScopedFault fault(c.op == Op::kAny ? 0 : 1, c.op);
    EXPECT_EQ(writer.Append(from, c.offset, c.size), c.expected);
    EXPECT_EQ(writer.Buffered(), c.left);
  }
}

}  // namespace
}  // namespace tzk::test
