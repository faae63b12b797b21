// The core's Build: values returned, never a line printed.
#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include <optional>
#include <set>

#include "format/format.h"
#include "tests/support/raw_package.h"
#include "tests/support/seen.h"
#include "tests/support/support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tzk::test {
namespace {

TEST(CoreBuildTest, ReturnsEntriesAndLeftOutAndWarnsInOrder) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "a");
  WriteFile("data/huge.bin", "");
  fs::resize_file("data/huge.bin", std::uintmax_t{1} << 31);  // sparse: nothing is written
  WriteFile("data/m/x.txt", "xyz");
  std::vector<Seen> expected = {
      {ErrorCode::kTooLarge, Subject::kResourceFile, "data//huge.bin", ""}};
#ifndef _WIN32
  ASSERT_EQ(mkfifo("data/m/pipe", 0600), 0);
  fs::create_symlink("nowhere", "data/zz");
  expected.push_back({ErrorCode::kNotRegular, Subject::kResourceFile, "data/m/pipe", ""});
  expected.push_back({ErrorCode::kNotFound, Subject::kResourceFile, "data//zz", ""});
#endif
  std::vector<Seen> warned;
  BuildOptions options;
  options.warning = [&](const Error& warning) { warned.push_back(SeenOf(warning)); };
  CapturedOutput out;
  const Result<BuildResult> built = Build("out.tzk", "data", options);
  ASSERT_TRUE(built);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(warned, expected);
  EXPECT_EQ(built.value().leftOut, static_cast<int>(expected.size()));
  const std::vector<Entry>& entries = built.value().entries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "a.txt");
  EXPECT_EQ(entries[1].name, "m/x.txt");
  EXPECT_EQ(entries[1].offset, 1u);
  EXPECT_EQ(entries[1].size, 3u);
  EXPECT_EQ(Package::Open("out.tzk").value().Entries().size(), 2u);
}

// Totals come from a walk of the same tree before the build; a callback that returns false
// stops the build, which then leaves the earlier package as it was.
TEST(CoreBuildTest, ReportsProgressAndStopsWhenAsked) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "a");
  WriteFile("data/sub/b.txt", "bee");
  std::vector<std::vector<std::int64_t>> reported;
  BuildOptions options;
  options.progress = [&](const Progress& p) {
    reported.push_back({p.resourcesDone, p.resourcesTotal, p.bytesDone, p.bytesTotal});
    return true;
  };
  ASSERT_TRUE(Build("out.tzk", "data", options));
  EXPECT_EQ(reported, (std::vector<std::vector<std::int64_t>>{{1, 2, 1, 4}, {2, 2, 4, 4}}));

  WriteFile("out.tzk", "the earlier package");
  options.progress = [](const Progress&) { return false; };
  const Result<BuildResult> stopped = Build("out.tzk", "data", options);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code, ErrorCode::kCancelled);
  EXPECT_EQ(ReadFile("out.tzk"), "the earlier package");
}

// What select refuses is left out as if it were not there: no warning, not in leftOut, not in
// the progress totals. It is asked with the names the package holds, never of a directory.
TEST(CoreBuildTest, SelectLeavesFilesOutSilently) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "a");
  WriteFile("data/b.wav", "bb");
  WriteFile("data/sub/c.txt", "ccc");
  WriteFile("data/sub/d.wav", "dddd");
#ifndef _WIN32
  ASSERT_EQ(mkfifo("data/sub/e.fifo", 0600), 0);  // refused, so never warned about
#endif
  std::vector<std::string> warned;
  std::vector<std::vector<std::int64_t>> reported;
  std::set<std::string> asked;
  const NameFilter filter{{}, {"**/*.txt", "**/*.fifo"}};
  BuildOptions options;
  options.warning = [&](const Error& warning) { warned.push_back(warning.path); };
  options.progress = [&](const Progress& p) {
    reported.push_back({p.resourcesDone, p.resourcesTotal, p.bytesDone, p.bytesTotal});
    return true;
  };
  options.select = [&](const std::string& name) {
    asked.insert(name);
    return filter.Selects(name);
  };
  const Result<BuildResult> built = Build("out.tzk", "data", options);
  ASSERT_TRUE(built);
  EXPECT_EQ(warned, std::vector<std::string>{});
  EXPECT_EQ(built.value().leftOut, 0);
  std::vector<std::string> names;
  for (const Entry& entry : built.value().entries) names.push_back(entry.name.str());
  EXPECT_EQ(names, (std::vector<std::string>{"b.wav", "sub/d.wav"}));
  EXPECT_EQ(reported, (std::vector<std::vector<std::int64_t>>{{1, 2, 2, 6}, {2, 2, 6, 6}}));
  std::set<std::string> expected = {"a.txt", "b.wav", "sub/c.txt", "sub/d.wav"};
#ifndef _WIN32
  expected.insert("sub/e.fifo");
#endif
  EXPECT_EQ(asked, expected);
}

// What excludes take is left out before select is asked, without a warning, neither in leftOut
// nor in the progress totals, and an excluded folder is not gone into (its FIFO goes unwarned).
// Each is told, in the order of the walk whatever the threads, and counted for the first
// exclude that takes it.
TEST(CoreBuildTest, ExcludesLeaveFilesAndFoldersOutAndCountThem) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "a");
  WriteFile("data/b.bak", "bb");
  WriteFile("data/log/c.txt", "ccc");
  WriteFile("data/sub/d.BAK", "dddd");
  WriteFile("data/sub/e.txt", "eeeee");
#ifndef _WIN32
  ASSERT_EQ(mkfifo("data/log/pipe", 0600), 0);
#endif
  for (const int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> told;
    std::vector<std::string> asked;
    std::vector<std::vector<std::int64_t>> reported;
    BuildOptions options;
    options.jobs = jobs;
    options.excludes = {"*.bak", "log", "b.bak", "nothing"};
    options.excluded = [&](const std::string& name, bool folder, std::size_t by) {
      told.push_back(name + (folder ? "/ " : " ") + std::to_string(by));
    };
    options.select = [&](const std::string& name) {
      asked.push_back(name);
      return true;
    };
    options.warning = [&](const Error& warning) { ADD_FAILURE() << warning.path; };
    options.progress = [&](const Progress& p) {
      reported.push_back({p.resourcesDone, p.resourcesTotal, p.bytesDone, p.bytesTotal});
      return true;
    };
    const Result<BuildResult> built = Build("out.tzk", "data", options);
    ASSERT_TRUE(built);
    EXPECT_EQ(told, (std::vector<std::string>{"b.bak 0", "log/ 1", "sub/d.BAK 0"}));
    EXPECT_EQ(built.value().excludedFiles, 2);
    EXPECT_EQ(built.value().excludedFolders, 1);
    EXPECT_EQ(built.value().excludedBy, (std::vector<int>{2, 1, 0, 0}));
    EXPECT_EQ(built.value().leftOut, 0);
    EXPECT_EQ(built.value().entries.size(), 2u);
    EXPECT_EQ(reported, (std::vector<std::vector<std::int64_t>>{{1, 2, 1, 6}, {2, 2, 6, 6}}));
    // Asked twice each: by the count of the totals and by the build.
    EXPECT_EQ(asked, (std::vector<std::string>{"a.txt", "sub/e.txt", "a.txt", "sub/e.txt"}));
  }
}

// The files read ahead go to the workers several at a time: a tree of many batches, with files
// left out, excluded and too large to be gathered among them, and a last batch that is not full,
// gives the same package byte for byte, and the same warnings, whatever the jobs.
TEST(CoreBuildTest, PackageIsTheSameWhateverTheJobs) {
  ScratchDir scratch;
  for (int i = 0; i < 61; ++i) {
    const std::string folder = "data/f" + std::to_string(i % 3) + "/";
    WriteFile(folder + "r" + std::to_string(i) + ".dat",
              std::string(i * 37 % 500, static_cast<char>('a' + i % 26)));
  }
  WriteFile("data/f1/large.bin", std::string(200 << 10, 'L'));  // copied, never gathered
  WriteFile("data/f1/empty.txt", "");
  WriteFile("data/f2/skip.bak", "excluded");
#ifndef _WIN32
  ASSERT_EQ(mkfifo("data/f0/pipe", 0600), 0);
#endif
  std::optional<std::string> first;
  std::vector<Seen> firstWarned;
  for (const int jobs : {1, 2, 3, 8}) {
    SCOPED_TRACE(jobs);
    BuildOptions options;
    options.jobs = jobs;
    options.excludes = {"*.bak"};
    std::vector<Seen> warned;
    options.warning = [&](const Error& warning) { warned.push_back(SeenOf(warning)); };
    const Result<BuildResult> built = Build("out.tzk", "data", options);
    ASSERT_TRUE(built);
    EXPECT_EQ(built.value().entries.size(), 63u);
    EXPECT_EQ(built.value().excludedFiles, 1);
    if (!first) {
      first = ReadFile("out.tzk");
      firstWarned = warned;
      continue;
    }
    EXPECT_TRUE(ReadFile("out.tzk") == *first);
    EXPECT_EQ(warned, firstWarned);
  }
}

TEST(CoreBuildTest, FinalErrorSaysWhatAndWhere) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "a");
  struct Case {
    const char* package;
    const char* source;
    Seen error;
  };
  const Case cases[] = {
      {"out.tzk", "missing", {ErrorCode::kNotFound, Subject::kSourceDirectory, "missing", ""}},
      {"out.tzk", "", {ErrorCode::kNotFound, Subject::kSourceDirectory, "", ""}},
      {"no-such-dir/out.tzk",
       "data",
       {ErrorCode::kNotFound, Subject::kPackage, "no-such-dir/out.tzk", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.package) + " from " + c.source);
    CapturedOutput out;
    const Result<BuildResult> built = Build(c.package, c.source);
    ASSERT_FALSE(built);
    EXPECT_EQ(SeenOf(built.error()), c.error);
    EXPECT_EQ(out.text(), "");
    EXPECT_FALSE(fs::exists("out.tzk"));
  }
}

}  // namespace
}  // namespace tzk::test
