// Building packages: the bytes written, the walk, what is left out, and failures.
#include <gtest/gtest.h>
#include <tzk/package/ostrane_tzk.h>

#include <optional>

#include "build/build.h"
#include "faces/lines.h"
#include "format/format.h"
#include "tests/support/fault.h"
#include "tests/support/support.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tzk::test {
namespace {

// The directory of a package file, as a reader sees it.
struct Decoded {
  format::Trailer trailer;
  std::vector<tzk::Entry> entries;
};

Decoded Decode(const fs::path& package) {
  platform::File file;
  EXPECT_TRUE(file.Open(package.string(), platform::File::Mode::kRead));
  Decoded d;
  EXPECT_EQ(format::ReadDirectory(file, &d.trailer, &d.entries).reason, format::Reason::kOk);
  return d;
}

std::vector<std::string> Names(const std::vector<tzk::Entry>& entries) {
  std::vector<std::string> names;
  for (const tzk::Entry& e : entries) names.push_back(e.name.str());
  return names;
}

std::string Record(const std::string& name, int offset, int size) {
  return Le32(static_cast<std::int32_t>(name.size())) + name + Le32(offset) + Le32(size);
}

std::vector<std::string> LeftoverFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BuildTest, WritesDataThenRecordsThenTrailer) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "hello");
  WriteFile("data/sub/b.txt", "bravo!!");
  OstraneTzk package;
  CapturedOutput out;
  ASSERT_TRUE(package.BuildTzk("out.tzk", "data"));
  EXPECT_EQ(out.text(), "");

  const std::string expected =
      "hello"
      "bravo!!" +
      Record("a.txt", 0, 5) + Record("sub/b.txt", 5, 7) + Le32(2) + Le32(12) + Bytes({0});
  EXPECT_EQ(expected.size(), 59u);
  EXPECT_EQ(ReadFile("out.tzk"), expected);
  EXPECT_TRUE(package.IsOpen());
  EXPECT_EQ(package.GetResourceCount(), 2);
  EXPECT_EQ(package.GetLeftOutCount(), 0);
  ASSERT_EQ(package.GetEntries().size(), 2u);
  EXPECT_EQ(package.GetEntries()[1].name, "sub/b.txt");
  EXPECT_EQ(package.GetEntries()[1].offset, 5);
  EXPECT_EQ(package.GetEntries()[1].size, 7);
  EXPECT_EQ(package.GetEntries()[1].flags, 0u);
}

TEST(BuildTest, OneResourceIsTwentyFiveBytes) {
  ScratchDir scratch;
  WriteFile("data/x", "abc");
  OstraneTzk package;
  ASSERT_TRUE(package.BuildTzk("x.tzk", "data"));
  EXPECT_EQ(ReadFile("x.tzk"), Bytes({0x61, 0x62, 0x63, 1, 0, 0, 0, 0x78, 0, 0, 0, 0, 3,
                                      0,    0,    0,    1, 0, 0, 0, 3,    0, 0, 0, 0}));
}

TEST(BuildTest, EmptySourceGivesTrailerAlone) {
  ScratchDir scratch;
  fs::create_directory("empty");
  fs::create_directories("only-dirs/a/b");
  for (const char* source : {"empty", "only-dirs"}) {
    SCOPED_TRACE(source);
    OstraneTzk package;
    CapturedOutput out;
    ASSERT_TRUE(package.BuildTzk("out.tzk", source));
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(ReadFile("out.tzk"), std::string(9, '\0'));
    EXPECT_EQ(package.GetResourceCount(), 0);
    EXPECT_FALSE(package.IsOpen());  // a build that packed nothing leaves the object empty
    EXPECT_EQ(package.GetLeftOutCount(), 0);
  }
}

// A source that cannot be listed is a failed build: an empty package in its place would say
// "done" and throw the user's earlier package away.
TEST(BuildTest, SourceThatCannotBeReadTouchesNoFile) {
  ScratchDir scratch;
  WriteFile("file.txt", "not a directory");
  fs::create_directory("data");
  struct Case {
    const char* source;
    bool refused;  // a directory the system refuses to list
    const char* shown;
  };
  const Case cases[] = {
      {"asets", false, "asets"},
      {"asets/deeper", false, "asets/deeper"},
      {"file.txt", false, "file.txt"},
      {"", false, ""},  // never "/", the whole file system
      {nullptr, false, ""},
      {"data", true, "data"},
  };
  for (const Case& c : cases) {
    for (const bool earlier : {true, false}) {
      SCOPED_TRACE(std::string(c.shown) + (c.refused ? " (refused)" : "") +
                   (earlier ? " over an earlier package" : ""));
      if (earlier) WriteFile("out.tzk", "the earlier package");
      OstraneTzk package;
      ASSERT_TRUE(package.BuildTzk("first.tzk", "data"));
      fs::remove("first.tzk");
      CapturedOutput out;
      bool built;
      if (c.refused) {
        platform::fault::ScopedFault fault(1, platform::fault::Op::kList);
        built = package.BuildTzk("out.tzk", c.source);
      } else {
        // Not one file is opened, not even for writing: a build that gets that far is at fault,
        // and stops there rather than walking whatever it took for the source.
        platform::fault::ScopedFault fault(1, platform::fault::Op::kOpen, /*sticky=*/true);
        built = package.BuildTzk("out.tzk", c.source);
        EXPECT_FALSE(platform::fault::Fired());
      }
      EXPECT_FALSE(built);
      EXPECT_EQ(out.text(), "Tzk: BuildTzk: Error: Source directory cannot be read: " +
                                std::string(c.shown) + "\n");
      EXPECT_FALSE(package.IsOpen());
      EXPECT_EQ(package.GetResourceCount(), 0);
      if (earlier) {
        EXPECT_EQ(LeftoverFiles("."), (std::vector<std::string>{"data", "file.txt", "out.tzk"}));
        EXPECT_EQ(ReadFile("out.tzk"), "the earlier package");
        fs::remove("out.tzk");
      } else {
        EXPECT_EQ(LeftoverFiles("."), (std::vector<std::string>{"data", "file.txt"}));
      }
    }
  }
}

TEST(BuildTest, WalksDepthFirstInNtfsOrder) {
  ScratchDir scratch;
  // Folded to upper case: "A" < "AB" < "A_B" ('B' < '_'), and case never splits a name's place.
  for (const char* name :
       {"b", "A", "a_b", "ab", "C", "m/z", "m/deeper/c.dat", "l", "n", ".cfg", "empty.bin"}) {
    WriteFile(fs::path("data") / name, name);
  }
  WriteFile("data/empty.bin", "");
  OstraneTzk package;
  ASSERT_TRUE(package.BuildTzk("out.tzk", "data"));
  const Decoded d = Decode("out.tzk");
  EXPECT_EQ(Names(d.entries),
            (std::vector<std::string>{".cfg", "A", "ab", "a_b", "b", "C", "empty.bin", "l",
                                      "m/deeper/c.dat", "m/z", "n"}));
  std::int32_t offset = 0;
  for (const tzk::Entry& e : d.entries) {
    EXPECT_EQ(e.offset, offset) << e.name;
    EXPECT_EQ(ReadFile("out.tzk").substr(e.offset, e.size),
              ReadFile(fs::path("data") / e.name.str()));
    offset += e.size;
  }
  EXPECT_EQ(d.trailer.directoryOffset, offset);
}

TEST(BuildTest, LeavesOutThePackageItself) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "aaaa");
  OstraneTzk package;
  ASSERT_TRUE(package.BuildTzk("data/self.tzk", "data"));
  EXPECT_EQ(Names(Decode("data/self.tzk").entries), std::vector<std::string>{"a.txt"});
  // Built again over itself: the earlier package is not packed either.
  const std::string first = ReadFile("data/self.tzk");
  ASSERT_TRUE(package.BuildTzk("data/self.tzk", "data"));
  EXPECT_EQ(ReadFile("data/self.tzk"), first);
  EXPECT_EQ(LeftoverFiles("data"), (std::vector<std::string>{"a.txt", "self.tzk"}));
}

TEST(BuildTest, ReplacesAnEarlierPackage) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "new");
  WriteFile("out.tzk", "an older package");
  OstraneTzk package;
  ASSERT_TRUE(package.BuildTzk("out.tzk", "data"));
  EXPECT_EQ(Names(Decode("out.tzk").entries), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(LeftoverFiles("."), (std::vector<std::string>{"data", "out.tzk"}));
}

TEST(BuildTest, PackageThatCannotBeCreated) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "a");
  OstraneTzk package;
  ASSERT_TRUE(package.BuildTzk("first.tzk", "data"));
  CapturedOutput out;
  EXPECT_FALSE(package.BuildTzk("no-such-dir/out.tzk", "data"));
  EXPECT_EQ(out.text(), "Tzk: BuildTzk: Could not open package file: no-such-dir/out.tzk\n");
  EXPECT_FALSE(package.IsOpen());
  EXPECT_EQ(package.GetResourceCount(), 0);
}

// At the format's own limit, a file goes in only when its data, its directory record and the
// trailer end within 2 GiB, after everything packed before it. Sparse files: nothing is written.
TEST(BuildTest, FileTooLargeForTheLimitIsLeftOut) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "a");
  WriteFile("data/z.txt", "z");
  // What a package holding huge.bin holds besides its data: its record and the trailer.
  const std::int64_t around = format::kRecordFixedSize + 8 + format::kTrailerSize;
  const std::string tooLarge = "Tzk: BuildTzk: Warning: File too large for a package, left out: ";
  const std::string full =
      "Tzk: BuildTzk: Warning: File does not fit in what is left of the package (2 GiB), left "
      "out: ";
  const struct {
    const char* what;
    std::int64_t size;
    std::vector<std::string> lines;
  } cases[] = {
      {"2 GiB", std::int64_t{1} << 31, {tooLarge + "data//huge.bin"}},
      {"a byte more than its record leaves",
       format::kMaxOffset - around + 1,
       {tooLarge + "data//huge.bin"}},
      // Alone it would fit; a.txt, its data and its record, came first.
      {"all that its record leaves",
       format::kMaxOffset - around,
       {full + "data//huge.bin",
        "Tzk: BuildTzk: Warning: Files that did not fit in the package (2 GiB), left out: 1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("data/huge.bin", "");
    fs::resize_file("data/huge.bin", static_cast<std::uintmax_t>(c.size));
    OstraneTzk package;
    CapturedOutput out;
    ASSERT_TRUE(package.BuildTzk("out.tzk", "data"));
    EXPECT_EQ(out.Lines(), c.lines);
    EXPECT_EQ(Names(Decode("out.tzk").entries), (std::vector<std::string>{"a.txt", "z.txt"}));
    EXPECT_EQ(package.GetLeftOutCount(), 1);
  }
}

// A file that does not fit in what is left is named and left out, and the files after it that
// still fit go in: each file's record counts with its data, so a small file may not fit where
// its data alone would. A file too large for any package says so. A last line gives the count of
// files that did not fit. The limit is made small here.
TEST(BuildTest, FullPackageLeavesOutWhatDoesNotFitAndPacksTheRest) {
  ScratchDir scratch;
  WriteFile("data/a.txt", "aaaa");                    // 4 + a record of 17
  WriteFile("data/b/big.bin", std::string(20, 'b'));  // 20 + 21: 71 with a.txt and the trailer
  WriteFile("data/b/c.txt", "cccc");                  // 4 + 19: 53, the limit
  WriteFile("data/huge.bin", std::string(40, 'h'));   // 40 + 20 + 9 alone
  WriteFile("data/z.txt", "z");                       // 1 byte, but its record of 17 does not fit
  std::vector<ErrorCode> codes;
  BuildOptions options;
  options.warning = [&](const Error& warning) {
    codes.push_back(warning.code);
    lines::SayBuildWarning(warning);
  };
  CapturedOutput out;
  // Inside the tree, the package itself is still left out without a word.
  Result<BuildResult> built = build::BuildAt("data/z.tzk", "data", options, 53);
  ASSERT_TRUE(built);
  lines::SayBuildEnd(built.value());
  const std::string full =
      "Tzk: BuildTzk: Warning: File does not fit in what is left of the package (2 GiB), left "
      "out: ";
  EXPECT_EQ(out.Lines(),
            (std::vector<std::string>{
                full + "data/b/big.bin",
                "Tzk: BuildTzk: Warning: File too large for a package, left out: data//huge.bin",
                full + "data//z.txt",
                "Tzk: BuildTzk: Warning: Files that did not fit in the package (2 GiB), left out: "
                "2"}));
  EXPECT_EQ(codes,
            (std::vector<ErrorCode>{ErrorCode::kFull, ErrorCode::kTooLarge, ErrorCode::kFull}));
  EXPECT_EQ(built.value().leftOut, 3);
  EXPECT_EQ(built.value().leftOutWhenFull, 2);
  EXPECT_EQ(Names(Decode("data/z.tzk").entries), (std::vector<std::string>{"a.txt", "b/c.txt"}));
  EXPECT_EQ(fs::file_size("data/z.tzk"), 53u);
  EXPECT_TRUE(Verify("data/z.tzk").empty());
  // A package that is not full says nothing more.
  CapturedOutput none;
  lines::SayBuildEnd(BuildResult{});
  EXPECT_EQ(none.text(), "");
}

#ifndef _WIN32
// A name that Windows will not extract, and one holding a backslash, are packed as they are, each
// with a warning; neither is a file left out.
TEST(BuildTest, NamesThatExtractOtherwiseElsewhereArePackedWithAWarning) {
  ScratchDir scratch;
  WriteFile("data/Locale::gettext.3pm", "pm");
  WriteFile("data/back\\slash.txt", "bs");
  WriteFile("data/d/con.txt", "con");
  WriteFile("data/d/log-12:00\\x.", "both");
  WriteFile("data/ok.txt", "ok");
  OstraneTzk package;
  CapturedOutput out;
  ASSERT_TRUE(package.BuildTzk("out.tzk", "data"));
  const std::string windows = "Tzk: BuildTzk: Warning: Name will not be extracted on Windows: ";
  const std::string backslash =
      "Tzk: BuildTzk: Warning: Name holds a backslash, extracted as a directory separator: ";
  EXPECT_EQ(out.Lines(), (std::vector<std::string>{
                             backslash + "data//back\\slash.txt", windows + "data/d/con.txt",
                             windows + "data/d/log-12:00\\x.", backslash + "data/d/log-12:00\\x.",
                             windows + "data//Locale::gettext.3pm"}));
  EXPECT_EQ(package.GetLeftOutCount(), 0);
  EXPECT_EQ(Names(Decode("out.tzk").entries),
            (std::vector<std::string>{"back\\slash.txt", "d/con.txt", "d/log-12:00\\x.",
                                      "Locale::gettext.3pm", "ok.txt"}));
}
#endif

TEST(BuildTest, UnopenableAndSpecialFilesAreReportedAndLeftOut) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a FIFO, which Windows file systems do not hold, and a symbolic link";
#else
  ScratchDir scratch;
  WriteFile("data/a.txt", "a");
  fs::create_symlink("nowhere", "data/dangling");
  fs::create_directories("data/sub");
  ASSERT_EQ(mkfifo("data/sub/pipe", 0600), 0);
  WriteFile("data/sub/z.txt", "z");
  OstraneTzk package;
  CapturedOutput out;
  ASSERT_TRUE(package.BuildTzk("out.tzk", "data"));
  EXPECT_EQ(out.Lines(), (std::vector<std::string>{
                             "Tzk: BuildTzk: Warning: Could not open resource file: data//dangling",
                             "Tzk: BuildTzk: Warning: Not a regular file, left out: data/sub/pipe",
                         }));
  EXPECT_EQ(Names(Decode("out.tzk").entries), (std::vector<std::string>{"a.txt", "sub/z.txt"}));
  EXPECT_EQ(package.GetResourceCount(), 2);
  EXPECT_EQ(package.GetLeftOutCount(), 2);
#endif
}

TEST(BuildTest, FollowsLinksButNotCycles) {
#ifdef _WIN32
  GTEST_SKIP() << "needs symbolic links, which Windows creates only for privileged users";
#else
  ScratchDir scratch;
  WriteFile("elsewhere/target.txt", "target bytes");
  WriteFile("elsewhere/dir/inner.txt", "inner");
  WriteFile("data/sub/file.txt", "file");
  fs::create_symlink("../elsewhere/target.txt", "data/link.txt");
  fs::create_directory_symlink("../elsewhere/dir", "data/linkdir");
  fs::create_directory_symlink("..", "data/sub/up");  // leads back to data: a cycle
  OstraneTzk package;
  CapturedOutput out;
  ASSERT_TRUE(package.BuildTzk("out.tzk", "data"));
  EXPECT_EQ(out.text(), "");
  const Decoded d = Decode("out.tzk");
  EXPECT_EQ(Names(d.entries),
            (std::vector<std::string>{"link.txt", "linkdir/inner.txt", "sub/file.txt"}));
  EXPECT_EQ(ReadFile("out.tzk").substr(0, 12), "target bytes");
#endif
}

// A directory below the source that cannot be searched or listed (or whose path the system
// will not take) is named and left out; the build goes on with the rest.
TEST(BuildTest, UnreadableDirectoryIsNamedAndLeftOut) {
  ScratchDir scratch;
  WriteFile("data/locked/b.txt", "b");
  WriteFile("data/open/c.txt", "c");
  WriteFile("data/open/shut/d.txt", "d");
  WriteFile("data/z.txt", "z");
  struct Case {
    platform::fault::Op op;
    const char* failing;  // the directory whose call of that kind fails
    const char* shown;
    std::vector<std::string> packed;
  };
  // Each directory is looked at for its identity, then listed.
  const Case cases[] = {
      {platform::fault::Op::kFileId,
       "data/locked",
       "data//locked",
       {"open/c.txt", "open/shut/d.txt", "z.txt"}},
      {platform::fault::Op::kList,
       "data/locked",
       "data//locked",
       {"open/c.txt", "open/shut/d.txt", "z.txt"}},
      {platform::fault::Op::kFileId,
       "data/open/shut",
       "data/open/shut",
       {"locked/b.txt", "open/c.txt", "z.txt"}},
      {platform::fault::Op::kList,
       "data/open/shut",
       "data/open/shut",
       {"locked/b.txt", "open/c.txt", "z.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(platform::fault::OpName(c.op)) + " of " + c.shown);
    OstraneTzk package;
    CapturedOutput out;
    platform::fault::FailOn(c.op, c.failing);
    EXPECT_TRUE(package.BuildTzk("out.tzk", "data"));
    EXPECT_TRUE(platform::fault::Fired());
    platform::fault::Reset();
    EXPECT_EQ(out.text(), "Tzk: BuildTzk: Warning: Directory cannot be read, left out: " +
                              std::string(c.shown) + "\n");
    EXPECT_EQ(Names(Decode("out.tzk").entries), c.packed);
    EXPECT_EQ(package.GetLeftOutCount(), 1);
  }
}

// The same with the system's own refusals, which do not stop root.
TEST(BuildTest, DirectoriesWithoutPermissionAsAUserMeetsThem) {
#ifdef _WIN32
  GTEST_SKIP() << "permission bits do not stop a Windows user; the fault cases above stand in";
#else
  if (geteuid() == 0) GTEST_SKIP() << "run as root, whom permission bits do not stop";
  ScratchDir scratch;
  WriteFile("data/a.txt", "a");
  WriteFile("data/locked/b.txt", "b");
  WriteFile("data/unsearchable/sub/c.txt", "c");
  WriteFile("out.tzk", "the earlier package");
  ASSERT_EQ(chmod("data/locked", 0), 0);
  // Readable but not searchable: nothing in it can be reached, and the walk, which goes through
  // the directories it holds, tells of the directory itself.
  ASSERT_EQ(chmod("data/unsearchable", 0600), 0);
  OstraneTzk package;
  CapturedOutput out;
  ASSERT_TRUE(package.BuildTzk("out.tzk", "data"));
  EXPECT_EQ(out.Lines(), (std::vector<std::string>{
                             "Tzk: BuildTzk: Warning: Directory cannot be read, left out: "
                             "data//locked",
                             "Tzk: BuildTzk: Warning: Directory cannot be read, left out: "
                             "data//unsearchable",
                         }));
  EXPECT_EQ(Names(Decode("out.tzk").entries), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(package.GetLeftOutCount(), 2);

  const std::string built = ReadFile("out.tzk");
  ASSERT_EQ(chmod("data", 0), 0);
  out.Clear();
  EXPECT_FALSE(package.BuildTzk("out.tzk", "data"));
  EXPECT_EQ(out.text(), "Tzk: BuildTzk: Error: Source directory cannot be read: data\n");
  EXPECT_EQ(ReadFile("out.tzk"), built);
  EXPECT_EQ(LeftoverFiles("."), (std::vector<std::string>{"data", "out.tzk"}));
#endif
}

// Every platform call of a build fails in turn. Either the build goes on without the file it
// could not open (and says so), or it fails with one message and leaves no trace: the earlier
// package is untouched and no temporary file remains.
TEST(BuildTest, EveryFailingPlatformCallLosesNothing) {
  ScratchDir scratch;
  WriteFile("data/a.txt", std::string(3000000, 'a'));  // more than one copy chunk
  WriteFile("data/sub/b.txt", "bee");
  WriteFile("data/sub/deeper/c.txt", "");
  const std::string earlier = "the earlier package";
  int failures = 0;
  int goOns = 0;
  std::optional<OstraneTzk> package;
  CapturedOutput out;
  bool built = false;
  const auto prepare = [&] {
    WriteFile("out.tzk", earlier);
    package.emplace();
    out.Clear();
  };
  const auto build = [&] { built = package->BuildTzk("out.tzk", "data"); };
  const auto losesNothing = [&](const platform::fault::FaultPoint&) {
    EXPECT_EQ(LeftoverFiles("."), (std::vector<std::string>{"data", "out.tzk"}));
    if (!built) {
      ++failures;
      EXPECT_EQ(out.Lines().size(), 1u) << out.text();
      EXPECT_EQ(out.text().rfind("Tzk: BuildTzk: ", 0), 0u) << out.text();
      EXPECT_EQ(ReadFile("out.tzk"), earlier);
      EXPECT_FALSE(package->IsOpen());
      return;
    }
    ++goOns;
    // What went on without a file or a directory says so, once for each.
    EXPECT_EQ(out.Lines().size(), static_cast<std::size_t>(package->GetLeftOutCount()))
        << out.text();
    const Decoded d = Decode("out.tzk");
    if (package->GetLeftOutCount() == 0) {
      EXPECT_EQ(d.entries.size(), 3u);
    }
    const std::string bytes = ReadFile("out.tzk");
    for (const tzk::Entry& e : d.entries) {
      EXPECT_EQ(bytes.substr(e.offset, e.size), ReadFile(fs::path("data") / e.name.str()))
          << e.name;
    }
  };
  const std::uint64_t points = platform::fault::SweepFaults(build, losesNothing, {false, prepare});
  ASSERT_TRUE(built);
  ReportFaultPoints(points);
  EXPECT_GT(failures, 5);
  EXPECT_GT(goOns, 0);
}

}  // namespace
}  // namespace tzk::test
