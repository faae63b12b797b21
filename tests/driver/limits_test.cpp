// The tools against inputs built to exhaust them: a trailer that claims more records than any
// file could hold, over a sparse file that costs nothing on disk.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "tests/package/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

#ifndef _WIN32

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

// A 26 GiB file of zeros, a few KiB on disk, whose trailer claims 0x7fffffff records from
// offset 0: every record the reader meets is twelve zero bytes.
void SparseHugeCount(const std::string& path) {
  constexpr std::uintmax_t kSize = std::uintmax_t{26} << 30;
  WriteFile(path, "");
  fs::resize_file(path, kSize - 9);
  std::FILE* file = std::fopen(path.c_str(), "ab");
  ASSERT_NE(file, nullptr);
  const std::string trailer = RawTrailer(0x7fffffff, 0);
  ASSERT_EQ(std::fwrite(trailer.data(), 1, trailer.size(), file), trailer.size());
  ASSERT_EQ(std::fclose(file), 0);
}

// Every command that opens a package, or a backup, refuses the file with the one line, in memory
// in proportion to what the file holds rather than to what its trailer claims; a restore from it
// leaves the package at its path as it was.
TEST(LimitsTest, AHugeCountOverASparseFileIsRefusedInLittleMemory) {
  ScratchDir scratch;
  SparseHugeCount("big.tzk");
  WriteFile("data/a.txt", "alpha");
  ASSERT_EQ(Tzk({"build", "good.tzk", "data"}).exitCode, 0);
  const std::string good = ReadFile("good.tzk");
  const std::string refused = "TZK: Warning: Not a valid or usable tzk file: big.tzk";
  const std::vector<std::vector<std::string>> commands = {
      {"list", "big.tzk"},
      {"list", "big.tzk", "--long"},
      {"verify", "big.tzk"},
      {"extract", "big.tzk", "out"},
      {"which", "big.tzk", "0"},
      {"replace", "big.tzk", "a.txt", "data/a.txt"},
      {"restore", "good.tzk", "big.tzk"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args.back());
    const RunResult run = Tzk(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.error.find(refused), std::string::npos) << run.error;
    EXPECT_EQ(ReadFile("good.tzk"), good);
    EXPECT_FALSE(fs::exists("tmp.tzk"));
  }
  // A sanitizer's own shadow memory is no part of what the tools cost.
#if !defined(__SANITIZE_ADDRESS__)
  struct rusage usage {};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 32 * 1024) << "KiB at the peak of the largest command";
#endif
}

#else

TEST(LimitsTest, AHugeCountOverASparseFileIsRefusedInLittleMemory) {
  GTEST_SKIP() << "a sparse file is made differently on Windows";
}

#endif

}  // namespace
}  // namespace tzk::test
