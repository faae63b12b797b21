// The core's extraction: one entry and a list out of an opened Package, every failure an Error
// that says what, which file and which resource, callbacks in the order things happen, and a
// stop asked for by the progress callback. Nothing is printed.
#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

// Over the data "0123456789": "far" lies outside the file, "../up" would leave the destination,
// and the two "same" land on one file when extracted flat.
const std::vector<RawEntry> kEntries = {{"a", 0, 3},      {"../up", 3, 1},  {"x/same", 4, 2},
                                        {"far", 5, 1000}, {"y/same", 6, 4}, {"sub/in", 1, 2}};

class CoreExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("p.tzk", RawPackage("0123456789", kEntries));
    fs::create_directory("out");
    Result<Package> opened = Package::Open("p.tzk");
    ASSERT_TRUE(opened);
    package_.emplace(std::move(opened.value()));
  }
  const Package& package() const { return *package_; }
  const Entry& Named(const char* name) const { return *package().Find(name); }

  ScratchDir scratch;
  std::optional<Package> package_;
};

TEST_F(CoreExtractTest, OneEntryAndAListComeOutWholeAndSilent) {
  CapturedOutput out;
  ExtractOptions options;
  options.destination = "out";
  ASSERT_TRUE(Extract(package(), Named("sub/in"), options));
  options.fileName = "given.bin";
  ASSERT_TRUE(Extract(package(), Named("a"), options));
  options.fileName.reset();
  const Result<ExtractResult> all =
      Extract(package(), {&Named("a"), &Named("x/same"), &Named("y/same")}, options);
  ASSERT_TRUE(all);
  EXPECT_EQ(all.value().extracted, 3);
  EXPECT_EQ(all.value().failed, 0);
  EXPECT_EQ(TreeContents("out"),
            (std::vector<std::pair<std::string, std::string>>{{"a", "012"},
                                                              {"given.bin", "012"},
                                                              {"sub/in", "12"},
                                                              {"x/same", "45"},
                                                              {"y/same", "6789"}}));
  EXPECT_EQ(out.text(), "");
}

// Each refusal says what kept the resource out, which file it concerns and the resource; the
// destination and the package stay as they were.
TEST_F(CoreExtractTest, FailuresAreErrorsThatSayWhatAndWhere) {
  const std::string before = ReadFile("p.tzk");
#ifndef _WIN32
  fs::create_directory("elsewhere");
  fs::create_directory_symlink(fs::absolute("elsewhere"), "out/sub");
#endif
  const Entry stranger{"a", 0, 3};
  struct Case {
    const Entry* entry;
    const char* destination;
    std::optional<std::string> fileName;
    ErrorCode code;
    Subject subject;
  };
  const Case cases[] = {
      {&Named("../up"), "out", {}, ErrorCode::kUnsafeName, Subject::kNone},
      {&Named("far"), "out", {}, ErrorCode::kOutOfRange, Subject::kPackage},
      {&stranger, "out", {}, ErrorCode::kOutOfRange, Subject::kPackage},
      {&Named("a"), ".", "p.tzk", ErrorCode::kSameFile, Subject::kDestination},
      {&Named("a"), "missing", {}, ErrorCode::kNotFound, Subject::kDestination},
#ifndef _WIN32
      {&Named("sub/in"), "out", {}, ErrorCode::kLink, Subject::kDirectory},
#endif
  };
  CapturedOutput out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry->name + " to " + c.destination);
    ExtractOptions options;
    options.destination = c.destination;
    options.fileName = c.fileName;
    const Result<void> done = Extract(package(), *c.entry, options);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, c.code);
    EXPECT_EQ(done.error().subject, c.subject);
    EXPECT_EQ(done.error().name, c.entry->name);
  }
  EXPECT_EQ(out.text(), "");
  EXPECT_TRUE(TreeContents("out").empty());
  EXPECT_EQ(ReadFile("p.tzk"), before);
#ifndef _WIN32
  EXPECT_TRUE(fs::is_empty("elsewhere"));
#endif
}

// `starting` comes before each resource, and a failure or a write over an earlier file comes
// as a warning right after it; a failure is counted and the next resource tried.
TEST_F(CoreExtractTest, StartingAndWarningsComeInOrder) {
  std::vector<std::string> events;
  ExtractOptions options;
  options.destination = "out";
  options.flat = true;
  options.starting = [&](const Entry& entry) { events.push_back("start " + entry.name); };
  options.warning = [&](const Error& error) {
    events.push_back("warn " + std::to_string(static_cast<int>(error.code)) + " " + error.name);
  };
  std::vector<const Entry*> entries;
  for (const Entry& entry : package().Entries()) entries.push_back(&entry);
  entries.pop_back();  // sub/in
  const Result<ExtractResult> result = Extract(package(), entries, options);
  ASSERT_TRUE(result);
  EXPECT_EQ(result.value().extracted, 3);
  EXPECT_EQ(result.value().failed, 2);
  const auto warn = [](ErrorCode code, const char* name) {
    return "warn " + std::to_string(static_cast<int>(code)) + " " + name;
  };
  EXPECT_EQ(events, (std::vector<std::string>{
                        "start a", "start ../up", warn(ErrorCode::kUnsafeName, "../up"),
                        "start x/same", "start far", warn(ErrorCode::kOutOfRange, "far"),
                        "start y/same", warn(ErrorCode::kOverwrites, "y/same")}));
  EXPECT_EQ(ReadFile("out/same"), "6789");
}

// A directory this run made is taken to hold only what the run writes, and the name of a file
// in it is not looked up first; a resource named as a directory the run made for another one
// still fails as over any directory that stood before, and nothing is written through it.
TEST(CoreExtractNewDirectoriesTest, AFileNamedAsADirectoryTheRunMadeFailsAsOverAnyOther) {
  ScratchDir scratch;
  WriteFile("p.tzk", RawPackage("0123456789", {{"d/e/f", 0, 3}, {"d/e", 3, 2}, {"d/g", 5, 2}}));
  Result<Package> opened = Package::Open("p.tzk");
  ASSERT_TRUE(opened);
  const Package& package = opened.value();
  for (const int jobs : {1, 4}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    fs::remove_all("made");
    fs::remove_all("before");
    fs::create_directories("made");
    fs::create_directories("before/d/e");
    std::vector<Error> made;
    std::vector<Error> before;
    ExtractOptions options;
    options.jobs = jobs;
    options.destination = "made";
    options.warning = [&](const Error& error) { made.push_back(error); };
    const Result<ExtractResult> all = Extract(
        package, {&package.Entries()[0], &package.Entries()[1], &package.Entries()[2]}, options);
    ASSERT_TRUE(all);
    EXPECT_EQ(all.value().extracted, 2);
    EXPECT_EQ(all.value().failed, 1);
    options.destination = "before";
    options.warning = [&](const Error& error) { before.push_back(error); };
    ASSERT_TRUE(Extract(package, {&package.Entries()[1]}, options));
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(made[0].code, before[0].code);
    EXPECT_EQ(made[0].subject, before[0].subject);
    EXPECT_EQ(made[0].name, "d/e");
    EXPECT_EQ(TreeContents("made"),
              (std::vector<std::pair<std::string, std::string>>{{"d/e/f", "012"}, {"d/g", "56"}}));
  }
}

// With `keep`, whatever stands where a resource goes stays as it is, on one thread and several,
// by handle and by path: a file, a link (neither replaced nor followed), a directory, a file an
// earlier resource of the list wrote, and a directory the run made for another resource. Each is
// counted as kept, neither failed nor warned about; the others are extracted.
TEST(CoreExtractKeepTest, WhatStandsAtADestinationIsKeptAndCounted) {
  ScratchDir scratch;
  WriteFile("p.tzk", RawPackage("0123456789", {{"a", 0, 3},
                                               {"x/same", 3, 2},
                                               {"y/same", 5, 2},
                                               {"link", 7, 1},
                                               {"dir", 8, 1},
                                               {"d/e/f", 0, 1},
                                               {"d/e", 1, 1},
                                               {"new", 9, 1}}));
  Result<Package> opened = Package::Open("p.tzk");
  ASSERT_TRUE(opened);
  const Package& package = opened.value();
  std::vector<const Entry*> all;
  for (const Entry& entry : package.Entries()) all.push_back(&entry);
  for (const bool followLinks : {false, true}) {
    for (const int jobs : {1, 4}) {
      SCOPED_TRACE(std::string(followLinks ? "by path" : "by handle") + ", jobs " +
                   std::to_string(jobs));
      fs::remove_all("out");
      fs::remove_all("elsewhere");
      WriteFile("out/a", "old");
      WriteFile("out/dir/inside", "kept");
      WriteFile("elsewhere/target", "theirs");
#ifndef _WIN32
      fs::create_symlink(fs::absolute("elsewhere/target"), "out/link");
#endif
      std::vector<Error> warnings;
      ExtractOptions options;
      options.destination = "out";
      options.keep = true;
      options.followLinks = followLinks;
      options.jobs = jobs;
      options.warning = [&](const Error& error) { warnings.push_back(error); };
      const Result<ExtractResult> done = Extract(package, all, options);
      ASSERT_TRUE(done);
      for (const Error& warning : warnings) ADD_FAILURE() << warning.name;
      EXPECT_EQ(done.value().failed, 0);
#ifndef _WIN32
      EXPECT_EQ(done.value().kept, 4);  // a, link, dir, d/e
      EXPECT_EQ(done.value().extracted, 4);
      EXPECT_TRUE(fs::is_symlink("out/link"));
#else
      EXPECT_EQ(done.value().kept, 3);
#endif
      EXPECT_EQ(ReadFile("out/a"), "old");
      EXPECT_EQ(ReadFile("elsewhere/target"), "theirs");
      EXPECT_EQ(ReadFile("out/dir/inside"), "kept");
      EXPECT_EQ(ReadFile("out/x/same"), "34");
      EXPECT_EQ(ReadFile("out/y/same"), "56");
      EXPECT_EQ(ReadFile("out/d/e/f"), "0");
      EXPECT_EQ(ReadFile("out/new"), "9");

      // Flat, the second "same" finds the first: kept, and no kOverwrites.
      fs::remove_all("flat");
      fs::create_directory("flat");
      options.destination = "flat";
      options.flat = true;
      const Result<ExtractResult> flat =
          Extract(package, {package.Find("x/same"), package.Find("y/same")}, options);
      ASSERT_TRUE(flat);
      EXPECT_EQ(flat.value().extracted, 1);
      EXPECT_EQ(flat.value().kept, 1);
      EXPECT_TRUE(warnings.empty());
      EXPECT_EQ(ReadFile("flat/same"), "34");

      // One resource alone: kExists, about the file kept.
      options.flat = false;
      options.destination = "out";
      const Result<void> one = Extract(package, *package.Find("a"), options);
      ASSERT_FALSE(one);
      EXPECT_EQ(one.error().code, ErrorCode::kExists);
      EXPECT_EQ(one.error().subject, Subject::kDestination);
      EXPECT_EQ(one.error().name, "a");
      EXPECT_EQ(ReadFile("out/a"), "old");
    }
  }
}

// The progress callback stops a list after the resource it was told of: kCancelled, and nothing
// after it tried.
TEST_F(CoreExtractTest, ProgressReturningFalseStopsTheList) {
  int started = 0;
  std::vector<Progress> told;
  ExtractOptions options;
  options.destination = "out";
  // On one thread nothing after the stop is written; several may have written more ahead.
  options.jobs = 1;
  options.starting = [&](const Entry&) { ++started; };
  options.progress = [&](const Progress& progress) {
    told.push_back(progress);
    return false;
  };
  const Result<ExtractResult> result =
      Extract(package(), {&Named("a"), &Named("x/same"), &Named("y/same")}, options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::kCancelled);
  EXPECT_EQ(started, 1);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].resourcesDone, 1);
  EXPECT_EQ(told[0].resourcesTotal, 3);
  EXPECT_EQ(told[0].bytesDone, 3);
  EXPECT_EQ(told[0].bytesTotal, 9);
  EXPECT_EQ(TreeContents("out"), (std::vector<std::pair<std::string, std::string>>{{"a", "012"}}));
}

TEST_F(CoreExtractTest, FindMatchingIgnoresTheCaseOfAsciiLetters) {
  WriteFile("m.tzk",
            RawPackage("0123456789",
                       {{"Sounds/Door.WAV", 0, 1}, {"sounds/x", 1, 1}, {"music/a.wav", 2, 1}}));
  const Result<Package> opened = Package::Open("m.tzk");
  ASSERT_TRUE(opened);
  const auto names = [](const std::vector<const Entry*>& found) {
    std::vector<std::string> out;
    for (const Entry* entry : found) out.push_back(entry->name.str());
    return out;
  };
  const Package& m = opened.value();
  EXPECT_EQ(names(FindMatching(m, "wav")),
            (std::vector<std::string>{"Sounds/Door.WAV", "music/a.wav"}));
  EXPECT_EQ(names(FindMatching(m, "SOUNDS/", false)), std::vector<std::string>{"Sounds/Door.WAV"});
  EXPECT_EQ(names(FindMatching(m, "")).size(), 3u);
  EXPECT_TRUE(FindMatching(m, "nothing").empty());
}

// A run keeps only the files of resources whose paths another of the list may share; those
// that do are still found, on one thread and several, by tree and flat: the later resource
// writes over the earlier one, told as kOverwrites, among resources that share nothing.
TEST(CoreExtractWrittenTest, ALaterResourceOfTheSamePathIsToldOfAmongOthers) {
  ScratchDir scratch;
  WriteFile(
      "p.tzk",
      RawPackage("0123456789",
                 {{"s/f", 0, 2}, {"t/g", 2, 2}, {"s\\f", 4, 2}, {"u/f", 6, 2}, {"s/f", 8, 2}}));
  Result<Package> opened = Package::Open("p.tzk");
  ASSERT_TRUE(opened);
  const Package& package = opened.value();
  std::vector<const Entry*> all;
  for (const Entry& entry : package.Entries()) all.push_back(&entry);
  for (const bool flat : {false, true}) {
    for (const int jobs : {1, 4}) {
      SCOPED_TRACE(std::string(flat ? "flat" : "tree") + ", jobs " + std::to_string(jobs));
      fs::remove_all("out");
      fs::create_directory("out");
      std::vector<std::string> overwrites;
      ExtractOptions options;
      options.destination = "out";
      options.flat = flat;
      options.jobs = jobs;
      options.warning = [&](const Error& error) {
        EXPECT_EQ(error.code, ErrorCode::kOverwrites) << Describe(error);
        overwrites.push_back(error.name);
      };
      const Result<ExtractResult> done = Extract(package, all, options);
      ASSERT_TRUE(done);
      EXPECT_EQ(done.value().extracted, 5);
      if (flat) {
        EXPECT_EQ(overwrites, (std::vector<std::string>{"s\\f", "u/f", "s/f"}));
        EXPECT_EQ(TreeContents("out"),
                  (std::vector<std::pair<std::string, std::string>>{{"f", "89"}, {"g", "23"}}));
      } else {
        EXPECT_EQ(overwrites, (std::vector<std::string>{"s\\f", "s/f"}));
        EXPECT_EQ(TreeContents("out"), (std::vector<std::pair<std::string, std::string>>{
                                           {"s/f", "89"}, {"t/g", "23"}, {"u/f", "67"}}));
      }
    }
  }
}

}  // namespace
}  // namespace tzk::test
