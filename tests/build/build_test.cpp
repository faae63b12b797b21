// The core's Build, Verify and Recover, and the format's reasons for refusing a file: values
// returned, never a line printed.
#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include <optional>
#include <set>

#include "format/format.h"
#include "tests/package/raw_package.h"
#include "tests/support/support.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tzk::test {
namespace {

struct Seen {
  ErrorCode code;
  Subject subject;
  std::string path;
  std::string name;
  bool operator==(const Seen& other) const {
    return code == other.code && subject == other.subject && path == other.path &&
           name == other.name;
  }
};

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << "code " << static_cast<int>(seen.code) << ", subject " << static_cast<int>(seen.subject)
       << ", " << seen.path << ", " << seen.name;
}

Seen SeenOf(const Error& error) { return {error.code, error.subject, error.path, error.name}; }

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

// The directory reader tells why it refuses a file.
TEST(CoreFormatTest, ReaderSaysWhyItRefuses) {
  ScratchDir scratch;
  struct Case {
    const char* what;
    std::string bytes;
    format::Reason reason;
  };
  const Case cases[] = {
      {"empty", "", format::Reason::kOk},
      {"sound", RawPackage("x", {{"x", 0, 1}}), format::Reason::kOk},
      {"unusable, which the reader leaves to its callers", RawPackage("x", {{"x", 0, 1}}, 1),
       format::Reason::kOk},
      {"shorter than a trailer", "abc", format::Reason::kTooShort},
      {"negative count", RawTrailer(-1, 0), format::Reason::kTrailerOutside},
      {"directory past the trailer", "x" + RawTrailer(0, 2), format::Reason::kTrailerOutside},
      {"negative directory", RawTrailer(0, -1), format::Reason::kTrailerOutside},
      {"more records than room", RawRecord({"x", 0, 0}) + RawTrailer(2, 0),
       format::Reason::kDirectoryOutside},
      {"a record without a name", std::string(12, '\0') + RawTrailer(1, 0),
       format::Reason::kRecordOutside},
      {"a name past the trailer", Le32(5) + "x" + Le32(0) + Le32(0) + RawTrailer(1, 0),
       format::Reason::kRecordOutside},
      {"the longest name a record holds", RawPackage("x", {{std::string(65536, 'n'), 0, 1}}),
       format::Reason::kOk},
      {"a name longer than any writer makes", RawPackage("x", {{std::string(65537, 'n'), 0, 1}}),
       format::Reason::kNameTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("p.tzk", c.bytes);
    platform::File file;
    ASSERT_TRUE(file.Open("p.tzk", platform::File::Mode::kRead));
    format::Trailer trailer;
    std::vector<Entry> entries;
    const format::ReadResult read = format::ReadDirectory(file, &trailer, &entries);
    EXPECT_EQ(read.reason, c.reason);
    EXPECT_EQ(read.fileSize, static_cast<std::int64_t>(c.bytes.size()));
    if (read.reason != format::Reason::kOk) {
      EXPECT_TRUE(entries.empty());
    }
  }
}

TEST(CoreVerifyTest, OneCodePerProblem) {
  ScratchDir scratch;
  const std::string shortDirectory =
      "x" + RawRecord({"x", 0, 1}) + "??" + RawTrailer(1, 1);  // records end before the trailer
  struct Case {
    const char* what;
    std::optional<std::string> bytes;  // nullopt: no file
    std::vector<std::pair<ErrorCode, std::string>> problems;
  };
  const std::vector<Case> cases = {
      {"sound", RawPackage("xy", {{"x", 0, 1}, {"y", 1, 1}}), {}},
      {"empty", "", {}},
      {"missing", std::nullopt, {{ErrorCode::kNotFound, ""}}},
      {"no package", "abc", {{ErrorCode::kNotAPackage, ""}}},
      {"unusable", RawPackage("x", {{"x", 0, 1}}, 1), {{ErrorCode::kUnusable, ""}}},
      {"records short of the trailer", shortDirectory, {{ErrorCode::kNotWhole, ""}}},
      {"data outside",
       RawPackage("x", {{"far", 0, 5}, {"neg", -1, 1}}),
       {{ErrorCode::kOutOfRange, "far"}, {ErrorCode::kOutOfRange, "neg"}}},
      {"overlap", RawPackage("abcd", {{"a", 0, 3}, {"b", 2, 2}}), {{ErrorCode::kOverlap, "b"}}},
      {"unsafe", RawPackage("x", {{"../x", 0, 1}}), {{ErrorCode::kUnsafeName, "../x"}}},
      {"case only and repeated, notes",
       RawPackage("", {{"A", 0, 0}, {"a", 0, 0}, {"A", 0, 0}}),
       {{ErrorCode::kCaseOnly, "a"}, {ErrorCode::kDuplicateName, "A"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove("p.tzk");
    if (c.bytes) WriteFile("p.tzk", *c.bytes);
    CapturedOutput out;
    const std::vector<Problem> problems = Verify("p.tzk");
    EXPECT_EQ(out.text(), "");
    std::vector<std::pair<ErrorCode, std::string>> got;
    for (const Problem& problem : problems) {
      got.emplace_back(problem.code, problem.name);
      EXPECT_EQ(problem.path, "p.tzk");
      EXPECT_EQ(problem.subject, Subject::kPackage);
    }
    EXPECT_EQ(got, c.problems);
  }
}

TEST(CoreRecoverTest, OutcomesAndRefusals) {
  const std::string old = RawPackage("aaaaabbb", {{"a", 0, 5}, {"b", 5, 3}});
  const std::string rewritten = RawPackage("XY", {{"a", 0, 1}, {"b", 1, 1}});
  struct Case {
    const char* what;
    std::optional<std::string> temp;
    std::optional<std::string> package;
    std::optional<Seen> error;  // nullopt: moved back
  };
  const std::vector<Case> cases = {
      {"package gone", old, std::nullopt, std::nullopt},
      {"package partial", old, rewritten.substr(0, 5), std::nullopt},
      {"no temporary file", std::nullopt, rewritten,
       Seen{ErrorCode::kNothingToDo, Subject::kTemporary, "tmp.tzk", ""}},
      {"temporary file not whole", old.substr(1), std::nullopt,
       Seen{ErrorCode::kNotWhole, Subject::kTemporary, "tmp.tzk", ""}},
      {"both whole", old, rewritten, Seen{ErrorCode::kBothWhole, Subject::kPackage, "p.tzk", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    if (c.temp) WriteFile("tmp.tzk", *c.temp);
    if (c.package) WriteFile("p.tzk", *c.package);
    CapturedOutput out;
    const Result<Recovered> recovered = Recover("p.tzk");
    EXPECT_EQ(out.text(), "");
    if (!c.error) {
      ASSERT_TRUE(recovered);
      EXPECT_EQ(recovered.value(), Recovered::kMovedBack);
      EXPECT_EQ(ReadFile("p.tzk"), *c.temp);
      EXPECT_FALSE(fs::exists("tmp.tzk"));
      continue;
    }
    ASSERT_FALSE(recovered);
    EXPECT_EQ(SeenOf(recovered.error()), *c.error);
    if (c.temp) {
      EXPECT_EQ(ReadFile("tmp.tzk"), *c.temp);
    }
    if (c.package) {
      EXPECT_EQ(ReadFile("p.tzk"), *c.package);
    }
  }
}

}  // namespace
}  // namespace tzk::test
