// Rewrites that cannot have the memory they need, in a child process whose address space is
// limited (RLIMIT_AS) to what it uses once the package is open, and a little more each time:
// every allocation the rewrite makes is refused in turn, up to the limit it gets through under.
// Each failure is kNoMemory (or the package object's line), and leaves every file byte for byte
// as it was, with nothing left beside it.
#include <gtest/gtest.h>
#include <tzk/package/ostrane_tzk.h>
#include <tzk/tzk.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

#ifndef _WIN32
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tzk::test {
namespace {

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)

// What a child's operation ended in, as its exit status says.
constexpr int kDone = 0;
constexpr int kOutOfMemory = 1;  // any other status: the operation failed in another way

// The bytes of the address space the process has now.
std::uint64_t AddressSpace() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long long pages = 0;
  if (statm == nullptr || std::fscanf(statm, "%llu", &pages) != 1) std::abort();
  std::fclose(statm);
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Runs `body` in a child process, its output to "child.log". `body` opens what it needs, then
// calls the limit it is given, which leaves it `slack` bytes of address space more than it has,
// and runs the operation. The child's exit status; minus the signal that killed it.
int RunLimited(std::uint64_t slack, const std::function<int(const std::function<void()>&)>& body) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int log = ::open("child.log", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log < 0 || ::dup2(log, 1) < 0 || ::dup2(log, 2) < 0) ::_exit(99);
    ::close(log);
#ifdef __GLIBC__
    // Large blocks each in a mapping of their own, given back when freed: a block freed before
    // the limit is not there to be used again after it, and every large allocation meets it.
    ::mallopt(M_MMAP_THRESHOLD, 64 << 10);
    ::mallopt(M_TRIM_THRESHOLD, 64 << 10);
#endif
    const auto limit = [slack] {
      const rlim_t bytes = static_cast<rlim_t>(AddressSpace() + slack);
      const struct rlimit limited = {bytes, bytes};
      if (::setrlimit(RLIMIT_AS, &limited) != 0) ::_exit(98);
    };
    int status = 96;  // something thrown out of the operation: it must not reach the test
    try {
      status = body(limit);
    } catch (...) {
    }
    std::fflush(nullptr);
    ::_exit(status);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1000;
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

// The core's result as a child's exit status.
int StatusOf(bool ok, const Error* error) {
  if (ok) return kDone;
  return error->code == ErrorCode::kNoMemory ? kOutOfMemory : 10 + static_cast<int>(error->code);
}

template <typename T>
int StatusOf(const Result<T>& result) {
  return StatusOf(static_cast<bool>(result), result ? nullptr : &result.error());
}

// The names in the working directory.
std::set<std::string> Here() {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.insert(e.path().filename().string());
  return names;
}

using Body = std::function<int(const std::function<void()>& limit)>;

// A package of `count` resources of 16 bytes each, dir/r00000.dat on.
std::string PackageOf(int count) {
  std::string data;
  std::vector<RawEntry> entries;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "dir/r%05d.dat", i);
    entries.push_back({name, static_cast<std::int32_t>(data.size()), 16});
    data += Patterned(16, i);
  }
  return RawPackage(data, entries);
}

TEST(MemoryLimitTest, ARewriteThatCannotHaveItsMemoryLeavesEveryFileAsItWas) {
  ScratchDir scratch;
  WriteFile("new.bin", Patterned(1000, -1));
  WriteFile("undo.tzk", RawPackage(Patterned(40, -2), {{"dir/r00007.dat", 0, 40}}));
  const std::vector<Replacement> replacement = {{"dir/r00007.dat", "new.bin"}};
  const auto opened = [](const std::string& path) {
    Result<Package> package = Package::Open(path);
    if (!package) ::_exit(97);
    return std::move(package).value();
  };
  const struct {
    const char* what;
    std::string said;  // what the child says when it fails
    Body body;
  } cases[] = {
      {"replace in place, with a backup", "",
       [&](const std::function<void()>& limit) {
         Package package = opened("p.tzk");
         ReplaceOptions options;
         options.backup = "b.tzk";
         limit();
         return StatusOf(Replace(package, replacement, options));
       }},
      {"replace by a patch", "",
       [&](const std::function<void()>& limit) {
         Package package = opened("p.tzk");
         ReplaceOptions options;
         options.patch = true;
         limit();
         return StatusOf(Replace(package, replacement, options));
       }},
      {"restore", "",
       [&](const std::function<void()>& limit) {
         Package package = opened("p.tzk");
         limit();
         return StatusOf(Restore(package, "undo.tzk"));
       }},
      {"the package object's replace, with a backup",
       "TZK: Not enough memory, nothing was changed: p.tzk\n",
       [&](const std::function<void()>& limit) {
         OstraneTzk package;
         if (!package.Open("p.tzk")) return 97;
         package.ReplaceResource("dir/r00007.dat", "new.bin");
         limit();
         return package.ApplyReplacements(nullptr, "b.tzk") ? kDone : kOutOfMemory;
       }},
  };
  // A few resources, where the buffers of the copy take the most memory, and many, where the
  // directories do.
  for (const int count : {40, 20000}) {
    const std::string original = PackageOf(count);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(count) + " resources");
      WriteFile("p.tzk", original);
      // What the operation writes given all the memory it wants.
      ASSERT_EQ(RunLimited(std::uint64_t{1} << 40, c.body), kDone) << ReadFile("child.log");
      const std::string written = ReadFile("p.tzk");
      ASSERT_NE(written, original);
      const std::set<std::string> before = {"child.log", "new.bin", "p.tzk", "undo.tzk"};
      int refused = 0;
      bool done = false;
      for (std::uint64_t slack = 0; !done && slack <= (std::uint64_t{16} << 20);
           slack += slack < (std::uint64_t{2} << 20) ? 16 << 10 : 256 << 10) {
        std::error_code ignored;
        fs::remove("b.tzk", ignored);
        WriteFile("p.tzk", original);
        const int status = RunLimited(slack, c.body);
        SCOPED_TRACE("slack " + std::to_string(slack) + ": " + ReadFile("child.log"));
        ASSERT_TRUE(status == kDone || status == kOutOfMemory) << status;
        if (status == kDone) {
          EXPECT_TRUE(ReadFile("p.tzk") == written);
          done = true;
          continue;
        }
        ++refused;
        ASSERT_TRUE(ReadFile("p.tzk") == original);
        ASSERT_EQ(Here(), before);
        EXPECT_EQ(ReadFile("child.log"), c.said);
      }
      EXPECT_TRUE(done) << "the operation never got through";
      EXPECT_GT(refused, 0) << "no limit was tight enough to refuse the operation";
    }
  }
}

#else

TEST(MemoryLimitTest, ARewriteThatCannotHaveItsMemoryLeavesEveryFileAsItWas) {
  GTEST_SKIP() << "needs fork and a limit on the address space that the allocator heeds (not "
                  "Windows, not AddressSanitizer's allocator)";
}

#endif

}  // namespace
}  // namespace tzk::test
