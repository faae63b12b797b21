// CopyRange: where the bytes land, and the way it goes on when the system's copy cannot be used.
#include <gtest/gtest.h>

#include "platform/fs.h"
#include "tests/support/fault.h"
#include "tests/support/support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tzk::test {
namespace {

using platform::CopyResult;
using platform::File;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

// The destination's own position decides where the copy lands, as for Write, and the position
// moves on past it: after a seek into the middle of a file, and past the end of what one buffer
// holds. The source's position is not used, nor moved where reads at an offset leave it alone
// (not on Windows), so that other threads copying from the same open file, as two merges of one
// view do, are not thrown off.
TEST(CopyRangeTest, LandsAtTheDestinationsPositionAndMovesItOn) {
  for (const std::size_t size : {std::size_t{4}, std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    ScratchDir scratch;
    const std::string source = Pattern(size + 10);
    WriteFile("src", source);
    File from, to;
    ASSERT_TRUE(from.Open("src", File::Mode::kRead));
    ASSERT_TRUE(to.Open("dst", File::Mode::kWrite));
    ASSERT_TRUE(to.Write("0123456789", 10));
    ASSERT_TRUE(to.Seek(3));
    ASSERT_TRUE(from.Seek(1));
    const auto n = static_cast<std::int64_t>(size);
    ASSERT_EQ(platform::CopyRange(from, 2, n, to), CopyResult::kOk);
#ifndef _WIN32
    char next[3] = {};
    ASSERT_TRUE(from.Read(next, sizeof next));
    EXPECT_EQ(std::string(next, sizeof next), source.substr(1, 3));
#endif
    ASSERT_TRUE(to.Write("!", 1));
    ASSERT_TRUE(to.Close());
    const std::string expected =
        size < 6 ? "012" + source.substr(2, size) + "!" + std::string("0123456789").substr(4 + size)
                 : "012" + source.substr(2, size) + "!";
    EXPECT_TRUE(ReadFile("dst") == expected);
  }
}

#ifndef _WIN32
// /dev/shm is a memory file system on Linux, which the system's copy does not reach from here:
// reads and writes take over and the bytes are the same.
TEST(CopyRangeTest, CopiesBetweenFileSystems) {
  ScratchDir scratch;
  struct stat here {
  }, shm{};
  if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  const std::string away = "/dev/shm/tzk-copy-" + std::to_string(platform::ProcessId());
  const std::string bytes = Pattern(std::size_t{5} << 20);
  WriteFile(away, bytes);
  File from, to;
  const bool opened = from.Open(away, File::Mode::kRead) && to.Open("dst", File::Mode::kWrite);
  fs::remove(away);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(to.Write("<", 1));
  EXPECT_EQ(platform::CopyRange(from, 100, static_cast<std::int64_t>(bytes.size()) - 200, to),
            CopyResult::kOk);
  ASSERT_TRUE(to.Close());
  EXPECT_TRUE(ReadFile("dst") == "<" + bytes.substr(100, bytes.size() - 200));
}
#endif

// However the bytes are moved, a failing read is a read failure and a failing write a write
// failure, never a copy reported as made; and the first read or write of a copy is where a test
// makes it fail, whether the system copies or this process does.
TEST(CopyRangeTest, FailuresSayWhichSideFailed) {
  ScratchDir scratch;
  WriteFile("src", Pattern(std::size_t{3} << 20));
  const struct {
    platform::fault::Op op;
    CopyResult expected;
  } cases[] = {
      {platform::fault::Op::kRead, CopyResult::kReadFailed},
      {platform::fault::Op::kWrite, CopyResult::kWriteFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::fault::OpName(c.op));
    File from, to;
    ASSERT_TRUE(from.Open("src", File::Mode::kRead));
    ASSERT_TRUE(to.Open("dst", File::Mode::kWrite));
    platform::fault::ScopedFault fault(1, c.op);
    EXPECT_EQ(platform::CopyRange(from, 0, std::int64_t{3} << 20, to), c.expected);
    EXPECT_TRUE(platform::fault::Fired());
  }
}

}  // namespace
}  // namespace tzk::test
