// Extraction against someone who can lay links in the destination tree: a link on the way to a
// resource, one swapped in for a directory the extraction has just made, and one standing where
// a file is to be written. Nothing is written outside the destination or through a link, unless
// the user asks for links to be followed.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <tzk/package/ostrane_tzk.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fault.h"
#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

#ifndef _WIN32

RunResult Tzk(const std::vector<std::string>& args) { return RunProgram(TZK_PATH, args); }

// A package of `names`, the resource of each holding its own name.
void WritePackage(const std::string& path, const std::vector<std::string>& names) {
  std::string data;
  std::vector<RawEntry> entries;
  for (const std::string& name : names) {
    entries.push_back(
        {name, static_cast<std::int32_t>(data.size()), static_cast<std::int32_t>(name.size())});
    data += name;
  }
  WriteFile(path, RawPackage(data, entries));
}

// Every entry below `dir`, links not followed: how many there are.
std::size_t EntriesBelow(const fs::path& dir) {
  std::size_t count = 0;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    ++count;
  }
  return count;
}

struct stat LinkStatus(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

const std::vector<std::string> kNames = {"top.txt", "sub/x", "sub/deeper/y", "other/z"};
const char* const kRefused = "TZK: A directory on the way is a link, not extracted: ";

// out/sub is a link to a directory outside: its resources are refused, one line each, and the
// others come out. The destination itself may be a link.
TEST(ExtractLinksTest, LinkOnTheWayIsRefusedAndTheRestExtracted) {
  ScratchDir scratch;
  WritePackage("p.tzk", kNames);
  fs::create_directories("real-out");
  fs::create_directories("outside");
  fs::create_directory_symlink(fs::absolute("outside"), "real-out/sub");
  fs::create_directory_symlink("real-out", "out");

  OstraneTzk package;
  ASSERT_TRUE(package.Open("p.tzk"));
  {
    CapturedOutput out;
    EXPECT_TRUE(package.ExtractMatching("", "out", false, nullptr, true));
    EXPECT_EQ(out.Lines(), (std::vector<std::string>{
                               "Extracting: top.txt", "Extracting: sub/x",
                               kRefused + std::string("sub/x"), "Extracting: sub/deeper/y",
                               kRefused + std::string("sub/deeper/y"), "Extracting: other/z"}));
    EXPECT_EQ(package.GetExtractFailedCount(), 2);
    CapturedOutput one;
    EXPECT_FALSE(package.ExtractResource(1, "out", false, nullptr));
    EXPECT_EQ(one.text(), kRefused + std::string("sub/x\n"));
  }
  EXPECT_EQ(EntriesBelow("outside"), 0u);
  EXPECT_EQ(ReadFile("real-out/top.txt"), "top.txt");
  EXPECT_EQ(ReadFile("real-out/other/z"), "other/z");

  fs::remove_all("real-out/other");
  fs::remove("real-out/top.txt");
  const RunResult run = Tzk({"extract", "p.tzk", "out"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.error, "Extracting: top.txt\nExtracting: sub/x\n" + std::string(kRefused) +
                           "sub/x\nExtracting: sub/deeper/y\n" + kRefused +
                           "sub/deeper/y\nExtracting: other/z\n");
  EXPECT_EQ(EntriesBelow("outside"), 0u);
  EXPECT_EQ(ReadFile("real-out/other/z"), "other/z");
}

// With --follow-links the same tree is written through the link, as a path would lead.
TEST(ExtractLinksTest, FollowLinksWritesThroughThem) {
  ScratchDir scratch;
  WritePackage("p.tzk", kNames);
  fs::create_directories("out");
  fs::create_directories("outside");
  fs::create_directory_symlink(fs::absolute("outside"), "out/sub");
  const RunResult run = Tzk({"extract", "--follow-links", "p.tzk", "out"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadFile("outside/x"), "sub/x");
  EXPECT_EQ(ReadFile("outside/deeper/y"), "sub/deeper/y");
  EXPECT_EQ(ReadFile("out/other/z"), "other/z");
}

// Another thread replaces each directory the extraction makes with a link to a directory
// outside, as soon as it sees it. Whatever it catches, every resource lands in a directory the
// extraction made (wherever it was moved to) or is refused; none lands outside. Most refusals
// find the link; one that comes between the directory's moving aside and the link's making finds
// nothing there, and is refused as a directory that is not there.
TEST(ExtractLinksTest, DirectoriesSwappedForLinksMidwayLeadNowhere) {
  ScratchDir scratch;
  std::vector<std::string> names;
  for (int dir = 0; dir < 4; ++dir) {
    for (int file = 0; file < 500; ++file) {
      names.push_back("d" + std::to_string(dir) + "/s" + std::to_string(file % 2) + "/f" +
                      std::to_string(file));
    }
  }
  WritePackage("p.tzk", names);
  OstraneTzk package;
  ASSERT_TRUE(package.Open("p.tzk"));
  const fs::path outside = fs::absolute("outside");
  int swaps = 0;
  for (int round = 0; round < 5 && swaps == 0; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fs::remove_all("out");
    fs::remove_all("aside");
    fs::create_directories("out");
    fs::create_directories("aside");
    fs::create_directories(outside);
    std::atomic<bool> done{false};
    std::thread attacker([&] {
      std::error_code ignored;
      while (!done) {
        for (const fs::path& dir : {fs::path("out"), fs::path("out/d0"), fs::path("out/d1"),
                                    fs::path("out/d2"), fs::path("out/d3")}) {
          if (fs::is_symlink(dir, ignored)) continue;
          for (fs::directory_iterator it(dir, ignored), end; !ignored && it != end;
               it.increment(ignored)) {
            const fs::path found = it->path();
            if (fs::is_symlink(found, ignored) || !fs::is_directory(found, ignored)) continue;
            fs::rename(found, "aside/" + std::to_string(swaps), ignored);
            if (!ignored) {
              ++swaps;
              fs::create_directory_symlink(outside, found, ignored);
            }
          }
          ignored.clear();
        }
      }
    });
    CapturedOutput out;
    EXPECT_TRUE(package.ExtractMatching("", "out", false, nullptr, true));
    done = true;
    attacker.join();
    EXPECT_EQ(EntriesBelow(outside), 0u);
    // Every resource was written, here or in a directory moved aside, or refused in one line.
    std::size_t files = 0;
    for (const fs::path& root : {fs::path("out"), fs::path("aside")}) {
      for (const auto& e : fs::recursive_directory_iterator(root)) files += e.is_regular_file();
    }
    std::size_t refused = 0;
    for (const std::string& line : out.Lines()) refused += line.rfind("Extracting: ", 0) != 0;
    EXPECT_EQ(refused, static_cast<std::size_t>(package.GetExtractFailedCount()));
    EXPECT_EQ(files + refused, names.size());
    EXPECT_EQ(out.Lines().size(), names.size() + refused);
  }
  EXPECT_GT(swaps, 0);
}

// What stands where a file is to be written, and what the file is afterwards. A link is replaced
// by a new file with the default mode, whatever it leads to (a set-user-ID program, the package
// itself, nothing); a regular file is replaced by one with its permission bits but never its
// set-ID and sticky bits.
TEST(ExtractLinksTest, WhatStandsAtTheFilesName) {
  ScratchDir scratch;
  ScopedUmask umask(022);
  WritePackage("p.tzk", {"sub/x"});
  const std::string package = ReadFile("p.tzk");
  // A program that runs as its owner: root's own when the test runs as root.
  WriteFile("victim", "the program");
  SetPermissionBits("victim", 04755);
  ASSERT_EQ(PermissionBits("victim"), 04755u);
  struct Case {
    const char* what;
    std::vector<std::string> args;  // of tzk extract
    std::string file;               // what the extraction writes
    const char* link;               // a link to this stands at `file`; null: a regular file
    unsigned mode;                  // the file's mode afterwards
  };
  const Case cases[] = {
      {"link to a set-user-ID file", {"p.tzk", "out"}, "out/sub/x", "victim", 0644},
      {"the same, flat", {"p.tzk", "out", "--flat"}, "out/x", "victim", 0644},
      {"the same, under a name given", {"p.tzk", "out", "--as", "y"}, "out/y", "victim", 0644},
      {"link to the package", {"p.tzk", "out"}, "out/sub/x", "p.tzk", 0644},
      {"link to nothing", {"p.tzk", "out"}, "out/sub/x", "nowhere", 0644},
      {"set-user-ID regular file", {"p.tzk", "out"}, "out/sub/x", nullptr, 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("out");
    fs::create_directories("out/sub");
    if (c.link != nullptr) {
      fs::create_symlink(fs::absolute(c.link), c.file);
    } else {
      WriteFile(c.file, "an earlier file");
      SetPermissionBits(c.file, 04755);
    }
    std::vector<std::string> args = {"extract"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = Tzk(args);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const struct stat st = LinkStatus(c.file);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(ReadFile(c.file), "sub/x");
    EXPECT_EQ(ReadFile("victim"), "the program");
    EXPECT_EQ(PermissionBits("victim"), 04755u);
    EXPECT_EQ(ReadFile("p.tzk"), package);
    EXPECT_EQ(EntriesBelow("out"), 2u);  // sub and the file: nothing staged is left
  }
}

// Over a link, every platform call failing in turn leaves the link as it was and what it leads
// to untouched, and no partial file beside it.
TEST(ExtractLinksTest, FailedReplacementOfALinkLeavesItAlone) {
  ScratchDir scratch;
  WritePackage("p.tzk", {"sub/x"});
  WriteFile("victim", "the program");
  OstraneTzk package;
  ASSERT_TRUE(package.Open("p.tzk"));
  int failures = 0;
  CapturedOutput out;
  bool ok = false;
  const auto prepare = [&] {
    fs::remove_all("out");
    fs::create_directories("out/sub");
    fs::create_symlink(fs::absolute("victim"), "out/sub/x");
    out.Clear();
  };
  const auto extract = [&] { ok = package.ExtractResource(0, "out", false, nullptr); };
  const auto leftAlone = [&](const platform::fault::FaultPoint&) {
    EXPECT_EQ(ReadFile("victim"), "the program");
    EXPECT_EQ(EntriesBelow("out/sub"), 1u);
    if (ok) return;
    ++failures;
    EXPECT_EQ(out.Lines().size(), 1u) << out.text();
    EXPECT_TRUE(fs::is_symlink("out/sub/x"));
  };
  platform::fault::SweepFaults(extract, leftAlone, {false, prepare});
  ASSERT_TRUE(ok);
  EXPECT_FALSE(fs::is_symlink("out/sub/x"));
  EXPECT_EQ(ReadFile("out/sub/x"), "sub/x");
  EXPECT_GT(failures, 5);
}

#else

TEST(ExtractLinksTest, NeedsSymbolicLinks) {
  GTEST_SKIP() << "needs symbolic links, which Windows creates only for privileged users";
}

#endif

}  // namespace
}  // namespace tzk::test
