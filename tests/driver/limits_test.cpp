// The tools against inputs built to exhaust them, over sparse files that cost nothing on disk: a
// trailer that claims more records than any file could hold, and a record whose name claims
// nearly all of a 2 GiB file.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

#ifndef _WIN32

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

// A file of `size` bytes, zeros but for `head` at its start and `tail` at its end: a few KiB on
// disk.
void SparseFile(const std::string& path, std::uintmax_t size, const std::string& head,
                const std::string& tail) {
  WriteFile(path, head);
  fs::resize_file(path, size - tail.size());
  std::FILE* file = std::fopen(path.c_str(), "ab");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), file), tail.size());
  ASSERT_EQ(std::fclose(file), 0);
}

// Every command that opens a package, or a backup, refuses the file with the one line, in memory
// in proportion to what a sound file of its size would need rather than to what its trailer or a
// record claims; a restore from it leaves the package at its path as it was.
TEST(LimitsTest, HugeClaimsOverSparseFilesAreRefusedInLittleMemory) {
  ScratchDir scratch;
  // 26 GiB whose trailer claims 0x7fffffff records from offset 0: every record the reader
  // meets is twelve zero bytes.
  SparseFile("count.tzk", std::uintmax_t{26} << 30, "", RawTrailer(0x7fffffff, 0));
  // One record, whose name of 2,147,483,000 bytes lies inside the file: the name is there, but no
  // writer makes one so long, and reading it would take 2 GiB.
  constexpr std::int32_t kLongName = 2147483000;
  SparseFile("name.tzk", std::uintmax_t{kLongName} + 12 + 9, Le32(kLongName),
             Le32(0) + Le32(0) + RawTrailer(1, 0));
  WriteFile("data/a.txt", "alpha");
  ASSERT_EQ(Tzk({"build", "good.tzk", "data"}).exitCode, 0);
  const std::string good = ReadFile("good.tzk");
  for (const std::string bad : {"count.tzk", "name.tzk"}) {
    const std::string refused = "TZK: Warning: Not a valid or usable tzk file: " + bad;
    const std::vector<std::vector<std::string>> commands = {
        {"list", bad},
        {"list", bad, "--long"},
        {"verify", bad},
        {"extract", bad, "out"},
        {"which", bad, "0"},
        {"cat", bad, "a.txt"},
        {"diff", "good.tzk", bad},
        {"replace", bad, "a.txt", "data/a.txt"},
        {"restore", "good.tzk", bad},
    };
    for (const auto& args : commands) {
      SCOPED_TRACE(args[0] + " " + args[1] + " " + args.back());
      const RunResult run = Tzk(args);
      EXPECT_EQ(run.exitCode, args[0] == "diff" ? 2 : 1);
      EXPECT_NE(run.error.find(refused), std::string::npos) << run.error;
      EXPECT_EQ(ReadFile("good.tzk"), good);
      EXPECT_FALSE(fs::exists("tmp.tzk"));
    }
  }
  // A sanitizer's own shadow memory is no part of what the tools cost.
#if !defined(__SANITIZE_ADDRESS__)
  struct rusage usage {};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 32 * 1024) << "KiB at the peak of the largest command";
#endif
}

#else

TEST(LimitsTest, HugeClaimsOverSparseFilesAreRefusedInLittleMemory) {
  GTEST_SKIP() << "a sparse file is made differently on Windows";
}

#endif

}  // namespace
}  // namespace tzk::test
