// Extraction and building on several threads: the same files, the same package bytes and the
// same callbacks, in the same order, as on one thread; faults and cancelling at any point leave
// every file under a resource's name whole.
#include <gtest/gtest.h>
#include <tzk/platform/cancel.h>
#include <tzk/tzk.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "build/build.h"
#include "format/format.h"
#include "tests/support/fault.h"
#include "tests/support/raw_package.h"
#include "tests/support/support.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tzk::test {
namespace {

// Everything a callback was told, one line each, in order.
struct Told {
  std::vector<std::string> lines;

  void Warning(const Error& e) {
    lines.push_back("warning " + std::to_string(static_cast<int>(e.code)) + " " +
                    std::to_string(static_cast<int>(e.subject)) + " " + e.path + " | " + e.name);
  }
  void Progressed(const Progress& p) {
    lines.push_back("progress " + std::to_string(p.resourcesDone) + "/" +
                    std::to_string(p.resourcesTotal) + " " + std::to_string(p.bytesDone) + "/" +
                    std::to_string(p.bytesTotal));
  }
};

ExtractOptions Recording(Told& told, int jobs) {
  ExtractOptions options;
  options.destination = "out";
  options.jobs = jobs;
  options.starting = [&told](const Entry& e) { told.lines.push_back("starting " + e.name); };
  options.warning = [&told](const Error& e) { told.Warning(e); };
  options.progress = [&told](const Progress& p) {
    told.Progressed(p);
    return true;
  };
  return options;
}

// Every regular file below `root` with its bytes and permission bits, and anything else there.
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).generic_string();
    if (entry.is_regular_file()) {
      found.push_back(name + " " + std::to_string(PermissionBits(entry.path())) + " " +
                      ReadFile(entry.path()));
    } else {
      found.push_back(name + (entry.is_directory() ? "/" : " (other)"));
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool HoldsStagedFiles(const fs::path& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename().string().find(".part") != std::string::npos) return true;
  }
  return false;
}

// A package of `count` small resources in nested directories, with names that land on one
// file: the same name again, names that differ only in case, a file where a later resource
// needs a directory and the other way round, and one large resource, one unsafe name and one
// whose data lies outside. `byName`: the directory in the order of the names, so that the
// resources of one directory, and the names that land on one file, come one after the other.
std::string CollidingPackage(int count, bool byName = false) {
  std::string data;
  std::vector<RawEntry> entries;
  std::mt19937 random(7);
  const auto add = [&](const std::string& name, std::size_t size) {
    entries.push_back(
        {name, static_cast<std::int32_t>(data.size()), static_cast<std::int32_t>(size)});
    data += Patterned(size, static_cast<int>(entries.size()));
  };
  for (int i = 0; i < count; ++i) {
    const std::string name = "d" + std::to_string(i % 23) + "/e" + std::to_string(i % 7) + "/f" +
                             std::to_string(i % (count / 3)) + ".bin";
    add(name, random() % 700);
    if (i % 97 == 0) add("D" + name.substr(1), random() % 50);  // only the case differs
  }
  add("clash/x", 5);
  add("clash/x/y", 6);  // its directory is a file
  add("other/y/z", 7);
  add("other/y", 8);  // a directory stands at its name
  add("big/large.bin", (3 << 20) + 11);
  entries.push_back({"../up", 0, 1});
  entries.push_back({"far", static_cast<std::int32_t>(data.size()), 1000});
  if (byName) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const RawEntry& a, const RawEntry& b) { return a.name < b.name; });
  }
  return RawPackage(data, entries);
}

class ThreadsTest : public ::testing::Test {
 protected:
  // Extracts every entry with `jobs` threads into "out", renamed to `kept` afterwards.
  Told ExtractAll(const Package& package, int jobs, const fs::path& kept,
                  const std::function<void(ExtractOptions&)>& adjust = nullptr) {
    fs::create_directory("out");
    Told told;
    ExtractOptions options = Recording(told, jobs);
    if (adjust) adjust(options);
    std::vector<const Entry*> all;
    for (const Entry& e : package.Entries()) all.push_back(&e);
    const Result<ExtractResult> done = Extract(package, all, options);
    EXPECT_TRUE(done);
    if (done) {
      told.lines.push_back("extracted " + std::to_string(done.value().extracted) + " failed " +
                           std::to_string(done.value().failed));
    }
    fs::rename("out", kept);
    return told;
  }

  // "p.tzk" extracted in each of the ways, on one thread and on eight: the same lines, the same
  // tree.
  void ExtractEveryWayOnOneAndEight();

  ScratchDir scratch;
  ScopedUmask umask{022};
};

TEST_F(ThreadsTest, ExtractionOnEightThreadsIsExtractionOnOne) {
  for (const bool byName : {false, true}) {
    SCOPED_TRACE(byName ? "in the order of the names" : "in the order made");
    WriteFile("p.tzk", CollidingPackage(3000, byName));
    ExtractEveryWayOnOneAndEight();
  }
}

void ThreadsTest::ExtractEveryWayOnOneAndEight() {
  Result<Package> opened = Package::Open("p.tzk");
  ASSERT_TRUE(opened);
  const struct {
    const char* mode;
    std::function<void(ExtractOptions&)> adjust;
  } cases[] = {
      {"nested", nullptr},
      {"flat", [](ExtractOptions& o) { o.flat = true; }},
      {"as one file", [](ExtractOptions& o) { o.fileName = "one.bin"; }},
      {"links followed", [](ExtractOptions& o) { o.followLinks = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove_all("one");
    fs::remove_all("eight");
    const Told one = ExtractAll(opened.value(), 1, "one", c.adjust);
    const Told eight = ExtractAll(opened.value(), 8, "eight", c.adjust);
    EXPECT_EQ(one.lines, eight.lines);
    EXPECT_GT(one.lines.size(), 6000u);
    EXPECT_EQ(Tree("one"), Tree("eight"));
    EXPECT_FALSE(HoldsStagedFiles("eight"));
  }
}

// A source tree of many small files in nested directories, some larger than a gathered file,
// one large one, a dangling link, a FIFO and a file nobody may read (on POSIX systems).
void WriteSourceTree() {
  std::mt19937 random(11);
  for (int i = 0; i < 2000; ++i) {
    const std::size_t size = i % 150 == 0 ? (100 << 10) + i : random() % 3000;
    WriteFile("data/d" + std::to_string(i % 17) + "/s" + std::to_string(i % 5) + "/f" +
                  std::to_string(i) + ".bin",
              Patterned(size, i));
  }
  WriteFile("data/big.bin", Patterned((2 << 20) + 3, 99));
#ifndef _WIN32
  fs::create_symlink("nowhere", "data/d3/dangling");
  ASSERT_EQ(mkfifo("data/d4/fifo", 0644), 0);
  WriteFile("data/d5/secret.bin", "secret");
  SetPermissionBits("data/d5/secret.bin", 0);
#endif
}

struct Built {
  std::string bytes;
  std::vector<std::string> told;
  std::vector<std::string> result;
};

Built BuildWith(int jobs, const std::string& package, std::int64_t limit) {
  Told told;
  BuildOptions options;
  options.jobs = jobs;
  options.warning = [&told](const Error& e) { told.Warning(e); };
  options.progress = [&told](const Progress& p) {
    told.Progressed(p);
    return true;
  };
  options.packed = [&told](const Entry& e) {
    told.lines.push_back("packed " + e.name + " " + std::to_string(e.offset) + " " +
                         std::to_string(e.size));
  };
  const Result<BuildResult> built = build::BuildAt(package, "data", options, limit);
  EXPECT_TRUE(built);
  Built out;
  out.told = told.lines;
  if (built) {
    out.result = {std::to_string(built.value().entries.size()),
                  std::to_string(built.value().leftOut),
                  std::to_string(built.value().leftOutWhenFull)};
  }
  out.bytes = ReadFile(package);
  return out;
}

TEST_F(ThreadsTest, ABuildOnEightThreadsIsABuildOnOne) {
  WriteSourceTree();
  const struct {
    const char* what;
    std::string package;
    std::int64_t limit;
  } cases[] = {
      {"whole", "p.tzk", format::kMaxOffset},
      {"full half way", "p.tzk", 2 << 20},
      // The package in the tree: the run on eight threads meets the one it replaces too.
      {"inside the tree", "data/self.tzk", format::kMaxOffset},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both runs after one that left the package, for the totals to count the same files.
    BuildWith(1, c.package, c.limit);
    const Built one = BuildWith(1, c.package, c.limit);
    const Built eight = BuildWith(8, c.package, c.limit);
    EXPECT_EQ(one.result, eight.result);
    EXPECT_TRUE(one.bytes == eight.bytes);
    EXPECT_EQ(one.told, eight.told);
    EXPECT_GT(one.told.size(), 1000u);
  }
}

// A few dozen runs with a platform call failing at a random point: whatever fails, every file
// under a resource's name is whole and right, each resource that is not was warned about, and
// no staged file stays unless deleting it failed too (a fault that stays, or one that hit the
// deletion), as it may where staged files have names (Windows, and over an earlier file).
TEST_F(ThreadsTest, FaultsAtRandomPointsLeaveEveryFileWholeOrAbsent) {
  const unsigned seed = std::random_device()();
  std::printf("fault seed %u\n", seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::string data;
  std::vector<RawEntry> entries;
  for (int i = 0; i < 300; ++i) {
    const std::size_t size = i == 150 ? (2 << 20) + 5 : random() % 2000;
    entries.push_back({"d" + std::to_string(i % 9) + "/f" + std::to_string(i),
                       static_cast<std::int32_t>(data.size()), static_cast<std::int32_t>(size)});
    data += Patterned(size, i);
  }
  WriteFile("p.tzk", RawPackage(data, entries));
  Result<Package> opened = Package::Open("p.tzk");
  ASSERT_TRUE(opened);
  std::vector<const Entry*> all;
  for (const Entry& e : opened.value().Entries()) all.push_back(&e);
  std::uint64_t calls = 0;
  {
    fs::create_directory("out");
    platform::fault::ScopedFault count(0);
    ExtractOptions options;
    options.destination = "out";
    options.jobs = 8;
    ASSERT_TRUE(Extract(opened.value(), all, options));
    calls = platform::fault::Calls();
  }
  for (int round = 0; round < 40; ++round) {
    fs::remove_all("out");
    fs::create_directory("out");
    const std::uint64_t at = 1 + random() % calls;
    SCOPED_TRACE("round " + std::to_string(round) + ", call " + std::to_string(at));
    std::vector<std::string> warned;
    ExtractOptions options;
    options.destination = "out";
    options.jobs = 8;
    options.warning = [&](const Error& e) { warned.push_back(e.name); };
    Result<ExtractResult> done = ExtractResult{};
    const bool sticky = random() % 4 == 0;
    bool removalFailed = sticky;
    {
      platform::fault::ScopedFault fault(at, platform::fault::Op::kAny, sticky);
      done = Extract(opened.value(), all, options);
      removalFailed = removalFailed || platform::fault::FiredOp() == platform::fault::Op::kRemove;
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(done.value().extracted + done.value().failed, 300);
    EXPECT_EQ(static_cast<int>(warned.size()), done.value().failed);
    for (const RawEntry& e : entries) {
      const fs::path file = fs::path("out") / e.name;
      const bool told = std::find(warned.begin(), warned.end(), e.name) != warned.end();
      if (fs::exists(file)) {
        EXPECT_TRUE(ReadFile(file) == data.substr(static_cast<std::size_t>(e.offset),
                                                  static_cast<std::size_t>(e.size)))
            << e.name;
      } else {
        EXPECT_TRUE(told) << e.name;
      }
    }
    if (!removalFailed) {
      EXPECT_FALSE(HoldsStagedFiles("out"));
    }
  }
}

// Cancelling, asked for from outside or by the progress callback, stops the run with kCancelled;
// what was under way ends whole or rolled back.
TEST_F(ThreadsTest, CancellingStopsTheRunAndLeavesNoShortFile) {
  std::string data;
  std::vector<RawEntry> entries;
  for (int i = 0; i < 400; ++i) {
    const std::size_t size = i % 50 == 0 ? (2 << 20) + i : 300 + i;
    entries.push_back({"d" + std::to_string(i % 5) + "/f" + std::to_string(i),
                       static_cast<std::int32_t>(data.size()), static_cast<std::int32_t>(size)});
    data += Patterned(size, i);
  }
  WriteFile("p.tzk", RawPackage(data, entries));
  Result<Package> opened = Package::Open("p.tzk");
  ASSERT_TRUE(opened);
  std::vector<const Entry*> all;
  for (const Entry& e : opened.value().Entries()) all.push_back(&e);
  for (const bool byProgress : {false, true}) {
    SCOPED_TRACE(byProgress ? "progress" : "RequestCancel");
    fs::remove_all("out");
    fs::create_directory("out");
    int told = 0;
    ExtractOptions options;
    options.destination = "out";
    options.jobs = 8;
    options.progress = [&](const Progress&) {
      if (++told < 100) return true;
      if (!byProgress) platform::RequestCancel();
      return !byProgress;
    };
    const Result<ExtractResult> done = Extract(opened.value(), all, options);
    platform::ClearCancel();
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, ErrorCode::kCancelled);
    EXPECT_LE(told, 101);
    for (const RawEntry& e : entries) {
      const fs::path file = fs::path("out") / e.name;
      if (!fs::exists(file)) continue;
      EXPECT_TRUE(ReadFile(file) ==
                  data.substr(static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.size)))
          << e.name;
    }
    EXPECT_FALSE(HoldsStagedFiles("out"));
  }
}

}  // namespace
}  // namespace tzk::test
