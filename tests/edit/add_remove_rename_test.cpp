// Add, Remove and Rename of the core: the bytes written, in place and to a target, the backups,
// the Package afterwards, and the names refused before anything is touched.
#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include <functional>
#include <optional>
#include <ostream>
#include <tuple>
#include <type_traits>

#include "platform/rewrite.h"
#include "tests/support/fault.h"
#include "tests/support/opened.h"
#include "tests/support/raw_package.h"
#include "tests/support/rewrite_faults.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

// a (5 bytes), b (7 bytes), c (2 bytes).
const std::string kAbc = RawPackage("aaaaabbbbbbbcc", {{"a", 0, 5}, {"b", 5, 7}, {"c", 12, 2}});
// Two resources named a, with b between them.
const std::string kTwoAs = RawPackage("aaaaabbbbbbbAA", {{"a", 0, 5}, {"b", 5, 7}, {"a", 12, 2}});
// Serves both as a package to add to and as the exact bytes expected once every resource is
// removed.
const std::string kEmpty = RawPackage("", {});

using Call = std::function<Result<void>(Package&)>;

// Wraps an edit so that Add, Remove and Rename share one table and one loop. The lambda captures
// by value, because the arguments are gone by the time the loop makes the call.
Call AddOf(std::vector<Addition> additions, AddOptions options = {}) {
  return [=](Package& p) { return Add(p, additions, options); };
}
Call RemoveOf(std::vector<std::string> names, RemoveOptions options = {}) {
  return [=](Package& p) { return Remove(p, names, options); };
}
Call RenameOf(std::string from, std::string to, RenameOptions options = {}) {
  return [=](Package& p) { return Rename(p, from, to, options); };
}

// An absent target or backup leaves the option at its default, which for the target means editing
// in place. The constexpr test keeps the backup line from being compiled for RenameOptions, so a
// backup passed with that type is dropped without a word.
template <typename Options>
Options To(std::optional<std::string> target, std::optional<std::string> backup = {}) {
  Options options;
  if (target) options.target = *target;
  if constexpr (!std::is_same_v<Options, RenameOptions>) {
    if (backup) options.backup = *backup;
  }
  return options;
}

// Always in place. Replacing({}) asks for replacement without a backup, and Replacing("r.bak")
// keeps the replaced bytes there.
AddOptions Replacing(std::optional<std::string> backup) {
  AddOptions options = To<AddOptions>(std::nullopt, backup);
  options.replace = true;
  return options;
}

// Every test runs in its own scratch directory with two source files whose lengths, 3 and 4 bytes,
// differ from those of the resources a, b and c. A wrong size or offset therefore shows in the
// bytes compared. The captured output lets a test require that the library itself prints nothing.
class CoreEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("new-b", "BBB");
    WriteFile("new-d", "DDDD");
  }
  ScratchDir scratch_;
  CapturedOutput out_;
};

// Expected files are spelled out in full, so the offsets are checked along with the data. When the
// 3 bytes of new-b replace the 7 of b at offset 5, c moves from 12 to 8 and the added d starts at
// 10. A backup is a package of its own with offsets counted from 0, so the replaced b stands at 0
// there.
TEST_F(CoreEditTest, EachEditWritesWhatItSays) {
  const std::string longest(65536, 'n');  // the longest name a record holds
  const struct {
    const char* what;
    std::string before;
    Call call;
    std::string written;  // at the target when there is one, else at the package's path
    std::string backup;   // "": none asked for
    std::string target;   // "": in place
  } cases[] = {
      {"add at the end, in the order given", kAbc, AddOf({{"d", "new-d"}, {"x/y", "new-b"}}),
       RawPackage("aaaaabbbbbbbccDDDDBBB",
                  {{"a", 0, 5}, {"b", 5, 7}, {"c", 12, 2}, {"d", 14, 4}, {"x/y", 18, 3}}),
       "", ""},
      {"add to an empty package", kEmpty, AddOf({{"d", "new-d"}}),
       RawPackage("DDDD", {{"d", 0, 4}}), "", ""},
      {"add replacing where it stands, new names at the end", kAbc,
       AddOf({{"d", "new-d"}, {"b", "new-b"}}, Replacing("r.bak")),
       RawPackage("aaaaaBBBccDDDD", {{"a", 0, 5}, {"b", 5, 3}, {"c", 8, 2}, {"d", 10, 4}}),
       RawPackage("bbbbbbb", {{"b", 0, 7}}), ""},
      {"add replacing every entry of a name", kTwoAs, AddOf({{"a", "new-b"}}, Replacing("r.bak")),
       RawPackage("BBBbbbbbbbBBB", {{"a", 0, 3}, {"b", 3, 7}, {"a", 10, 3}}),
       RawPackage("aaaaaAA", {{"a", 0, 5}, {"a", 5, 2}}), ""},
      {"add to a target", kAbc, AddOf({{"d", "new-d"}}, To<AddOptions>("t.tzk")),
       RawPackage("aaaaabbbbbbbccDDDD", {{"a", 0, 5}, {"b", 5, 7}, {"c", 12, 2}, {"d", 14, 4}}), "",
       "t.tzk"},
      {"remove, with a backup", kAbc, RemoveOf({"b"}, To<RemoveOptions>(std::nullopt, "r.bak")),
       RawPackage("aaaaacc", {{"a", 0, 5}, {"c", 5, 2}}), RawPackage("bbbbbbb", {{"b", 0, 7}}), ""},
      {"remove every entry of a name", kTwoAs, RemoveOf({"a"}),
       RawPackage("bbbbbbb", {{"b", 0, 7}}), "", ""},
      {"remove every resource, backup in directory order", kTwoAs,
       RemoveOf({"b", "a"}, To<RemoveOptions>(std::nullopt, "r.bak")), kEmpty, kTwoAs, ""},
      {"remove to a target", kAbc, RemoveOf({"a", "c"}, To<RemoveOptions>("t.tzk", "r.bak")),
       RawPackage("bbbbbbb", {{"b", 0, 7}}), RawPackage("aaaaacc", {{"a", 0, 5}, {"c", 5, 2}}),
       "t.tzk"},
      {"rename", kAbc, RenameOf("b", "sub/b2"),
       RawPackage("aaaaabbbbbbbcc", {{"a", 0, 5}, {"sub/b2", 5, 7}, {"c", 12, 2}}), "", ""},
      {"rename every entry of a name", kTwoAs, RenameOf("a", "z"),
       RawPackage("aaaaabbbbbbbAA", {{"z", 0, 5}, {"b", 5, 7}, {"z", 12, 2}}), "", ""},
      {"rename to a target", kAbc, RenameOf("c", "d", To<RenameOptions>("t.tzk")),
       RawPackage("aaaaabbbbbbbcc", {{"a", 0, 5}, {"b", 5, 7}, {"d", 12, 2}}), "", "t.tzk"},
      {"rename to the longest name a package holds", kAbc, RenameOf("c", longest),
       RawPackage("aaaaabbbbbbbcc", {{"a", 0, 5}, {"b", 5, 7}, {longest, 12, 2}}), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("p.tzk", c.before);
    Package package = OpenOk("p.tzk");
    // Taken before the call, since an edit to a target must leave the Package describing the old
    // file and not the target.
    const std::string before = Contents(package);
    const Result<void> result = c.call(package);
    ASSERT_TRUE(result) << static_cast<int>(result.error().code);
    EXPECT_EQ(ReadFile(c.target.empty() ? "p.tzk" : c.target), c.written);
    // Checked both ways: a backup appears when the case asks for one and at no other time. This
    // relies on the removal at the end of the loop, without which a case with no backup would find
    // the previous one's file.
    EXPECT_EQ(fs::exists("r.bak"), !c.backup.empty());
    if (!c.backup.empty()) {
      EXPECT_EQ(ReadFile("r.bak"), c.backup);
    }
    if (c.target.empty()) {
      // The Package describes the new file and reads from it.
      EXPECT_EQ(Contents(package), Contents(OpenOk("p.tzk")));
    } else {
      // With a target, the source file keeps its bytes and the Package goes on reading from it.
      EXPECT_EQ(ReadFile("p.tzk"), c.before);
      EXPECT_EQ(Contents(package), before);
    }
    EXPECT_FALSE(fs::exists("tmp.tzk"));
    EXPECT_FALSE(fs::exists("tmp.tzk.note"));
    // Many cases create neither file. The overload taking an error code does not throw, so the
    // clean-up cannot end the test early.
    std::error_code ignored;
    fs::remove("r.bak", ignored);
    fs::remove("t.tzk", ignored);
  }
  EXPECT_EQ(out_.text(), "");
}

// A package whose resources sum to near its 2 GiB limit is refused before anything moves: a
// sparse file stands for the large one, and nothing is copied.
TEST_F(CoreEditTest, AddPastTheLimitIsRefusedBeforeAnythingMoves) {
  WriteFile("p.tzk", kAbc);
  WriteFile("huge", "");
  // The size is 2147483634 bytes. Added to the 14 of a, b and c it gives 2147483648, one above the
  // limit, and the 4 bytes of d bring the sum to 2147483652.
  fs::resize_file("huge", std::uintmax_t{2147483647} - 14 + 1);  // one byte too many with a+b+c
  Package package = OpenOk("p.tzk");
  // Both rounds use the same Package, which works because a refused edit leaves it as it was.
  for (const bool toTarget : {false, true}) {
    SCOPED_TRACE(toTarget ? "to a target" : "in place");
    AddOptions options =
        To<AddOptions>(toTarget ? std::optional<std::string>("t.tzk") : std::nullopt);
    // Created inside the loop, so each round starts with an empty record of moves. The list must
    // still be empty after the refusal: checking the files alone would miss a package moved aside
    // and then moved back.
    platform::fault::PathsAsked moves(platform::fault::Op::kMove);
    const Result<void> result = Add(package, {{"d", "new-d"}, {"big", "huge"}}, options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, ErrorCode::kTooLarge);
    EXPECT_EQ(result.error().subject, Subject::kTarget);
    // The error names the file that would have grown too large, which is the target if there is
    // one and the package itself otherwise.
    EXPECT_EQ(result.error().path, toTarget ? "t.tzk" : "p.tzk");
    EXPECT_EQ(moves.paths(), std::vector<std::string>{});
    EXPECT_EQ(ReadFile("p.tzk"), kAbc);
    EXPECT_FALSE(fs::exists("t.tzk"));
  }
}

// Several cases put a valid item before the bad one, such as d before b or a before zz, to show
// that an edit is refused whole and not applied up to the fault. Errors about a name carry the
// package's path and that name; errors about a file carry the path as the caller typed it, so
// "./p.tzk" is recognised as the package yet reported unchanged.
TEST_F(CoreEditTest, RefusedNamesAndFilesChangeNothing) {
  WriteFile("bad.bak", "abc");
  const std::string tooLong(65537, 'n');  // one byte more than a record holds
  const struct {
    const char* what;
    Call call;
    ErrorCode code;
    Subject subject;
    std::string path;
    std::string name;
  } cases[] = {
      {"add a name the package has", AddOf({{"d", "new-d"}, {"b", "new-b"}}), ErrorCode::kExists,
       Subject::kPackage, "p.tzk", "b"},
      {"add a name twice", AddOf({{"d", "new-d"}, {"d", "new-b"}}), ErrorCode::kDuplicateName,
       Subject::kPackage, "p.tzk", "d"},
      {"add a name twice, replacing", AddOf({{"b", "new-d"}, {"b", "new-b"}}, Replacing({})),
       ErrorCode::kDuplicateName, Subject::kPackage, "p.tzk", "b"},
      {"add a missing file", AddOf({{"d", "gone"}}), ErrorCode::kNotFound, Subject::kResourceFile,
       "gone", ""},
      {"add the package itself", AddOf({{"d", "p.tzk"}}), ErrorCode::kSameFile,
       Subject::kResourceFile, "p.tzk", ""},
      {"add to the package as a target", AddOf({{"d", "new-d"}}, To<AddOptions>("./p.tzk")),
       ErrorCode::kSameFile, Subject::kTarget, "./p.tzk", ""},
      {"remove an unknown name", RemoveOf({"a", "zz"}), ErrorCode::kNotFound, Subject::kPackage,
       "p.tzk", "zz"},
      {"remove with the backup the package",
       RemoveOf({"a"}, To<RemoveOptions>(std::nullopt, "p.tzk")), ErrorCode::kSameFile,
       Subject::kBackup, "p.tzk", ""},
      {"rename an unknown name", RenameOf("zz", "d"), ErrorCode::kNotFound, Subject::kPackage,
       "p.tzk", "zz"},
      {"rename onto a name the package has", RenameOf("a", "b"), ErrorCode::kExists,
       Subject::kPackage, "p.tzk", "b"},
      {"rename to the same name", RenameOf("a", "a"), ErrorCode::kExists, Subject::kPackage,
       "p.tzk", "a"},
      {"add a name longer than a package holds", AddOf({{tooLong, "new-d"}}), ErrorCode::kTooLong,
       Subject::kPackage, "p.tzk", tooLong},
      {"rename to a name longer than a package holds", RenameOf("a", tooLong), ErrorCode::kTooLong,
       Subject::kPackage, "p.tzk", tooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("p.tzk", kAbc);
    Package package = OpenOk("p.tzk");
    const Result<void> result = c.call(package);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().subject, c.subject);
    EXPECT_EQ(result.error().path, c.path);
    EXPECT_EQ(result.error().name, c.name);
    EXPECT_EQ(ReadFile("p.tzk"), kAbc);
    EXPECT_EQ(Contents(package), "a=aaaaa b=bbbbbbb c=cc");
    EXPECT_FALSE(fs::exists("tmp.tzk"));
    EXPECT_FALSE(fs::exists("t.tzk"));
  }
  EXPECT_EQ(out_.text(), "");
}

// A new name must be extracted alike on every system: what either family refuses is refused.
TEST_F(CoreEditTest, UnsafeNamesAreNeitherAddedNorRenamedTo) {
  WriteFile("p.tzk", kAbc);
  Package package = OpenOk("p.tzk");
  // The list mixes names that climb out of a folder or start at the root with ones that only
  // Windows treats specially, such as a drive prefix, a device name, or a final dot or space. The
  // name with a NUL inside is built with its length of 4, as the string would otherwise end after
  // "n".
  for (const std::string& name :
       std::vector<std::string>{"../x", "a/../b", "C:x", "con", "a.", "", "/abs", "x/", "sub/./y",
                                std::string("n\0ul", 4), "dir/aux.txt", "trailing "}) {
    SCOPED_TRACE(name);
    // Each name is tried on every way in: a plain add, a replacing add and a rename. Replacement
    // must not skip the check, because a name the package lacks is appended by it.
    for (const Call& call :
         {AddOf({{name, "new-d"}}), AddOf({{name, "new-d"}}, Replacing({})), RenameOf("a", name)}) {
      const Result<void> result = call(package);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().code, ErrorCode::kUnsafeName);
      EXPECT_EQ(result.error().name, name);
    }
  }
  EXPECT_EQ(ReadFile("p.tzk"), kAbc);
  EXPECT_FALSE(fs::exists("tmp.tzk"));
}

// What Remove kept aside: Restore puts back what has a name in the package again, and tells of
// the rest, each name once; Add can put that back.
TEST_F(CoreEditTest, RestoreFromARemovalsBackupTellsOfNamesNotInThePackage) {
  WriteFile("p.tzk", kTwoAs);
  WriteFile("other-a", "xyz");
  Package package = OpenOk("p.tzk");
  RemoveOptions keep;
  keep.backup = "r.bak";
  // The backup now holds three entries: aaaaa and AA, both named a, and b between them. The
  // package is empty until a new a with other bytes is added.
  ASSERT_TRUE(Remove(package, {"a", "b"}, keep));
  EXPECT_EQ(Contents(package), "");
  ASSERT_TRUE(Add(package, {{"a", "other-a"}}));

  const Result<RestoreResult> restored = Restore(package, "r.bak");
  ASSERT_TRUE(restored);
  // The package has one a and the backup two, so one resource is restored, and the contents show
  // it is the first, aaaaa. The name b has no place to return to and is reported.
  EXPECT_EQ(restored.value().restored, 1);
  EXPECT_EQ(restored.value().notInPackage, std::vector<std::string>{"b"});
  EXPECT_EQ(Contents(package), "a=aaaaa");

  // A backup whose names are all in the package leaves nothing to tell.
  ASSERT_TRUE(Add(package, {{"b", "new-b"}}));
  const Result<RestoreResult> again = Restore(package, "r.bak");
  ASSERT_TRUE(again);
  // Both names now stand in the package. The a is counted again although it already held aaaaa,
  // and b goes from BBB back to its 7 bytes.
  EXPECT_EQ(again.value().restored, 2);
  EXPECT_EQ(again.value().notInPackage, std::vector<std::string>{});
  EXPECT_EQ(Contents(package), "a=aaaaa b=bbbbbbb");
}

TEST_F(CoreEditTest, ProgressCountsTheNewPackagesResources) {
  WriteFile("p.tzk", kAbc);
  Package package = OpenOk("p.tzk");
  AddOptions options;
  std::vector<std::pair<int, std::int64_t>> reports;
  // The totals cover the whole new package, not just what is added: 3 old resources plus 1 make 4,
  // and 14 bytes plus 4 make 18. Returning true lets the edit go on.
  options.progress = [&](const Progress& now) {
    EXPECT_EQ(now.resourcesTotal, 4);
    EXPECT_EQ(now.bytesTotal, 18);
    reports.emplace_back(now.resourcesDone, now.bytesDone);
    return true;
  };
  ASSERT_TRUE(Add(package, {{"d", "new-d"}}, options));
  EXPECT_EQ(reports.back(), (std::pair<int, std::int64_t>{4, 18}));
  RemoveOptions stopped;
  // Returning false cancels at the first report. The Package must then still hold the four
  // resources left by the Add before it.
  stopped.progress = [](const Progress&) { return false; };
  const Result<void> result = Remove(package, {"a"}, stopped);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, ErrorCode::kCancelled);
  EXPECT_EQ(Contents(package), "a=aaaaa b=bbbbbbb c=cc d=DDDD");
}

// Each platform call of an edit fails in turn, alone or with every call after it. Whatever
// fails: the package byte for byte at its path (or, when even the move back failed, whole as
// "tmp.tzk"), the Package as it was, an earlier target and backup unchanged, nothing else left
// but the unfinished files of a run whose every later call failed. The run that fails nowhere
// writes what the edit says.
enum class Edit { kAdd, kAddToTarget, kRemove, kRemoveToTarget, kRename, kRenameToTarget };

// The two flags repeat what RunEdit does for the edit, so the checks know which files to expect.
// They must be kept in step with it: toTarget with its choice of out.tzk, backup with the branches
// that pass old.bak.
struct EditCase {
  const char* name;
  Edit edit;
  bool toTarget;
  bool backup;
};

constexpr EditCase kEdits[] = {
    {"Add", Edit::kAdd, false, true},        {"AddToTarget", Edit::kAddToTarget, true, true},
    {"Remove", Edit::kRemove, false, true},  {"RemoveToTarget", Edit::kRemoveToTarget, true, true},
    {"Rename", Edit::kRename, false, false}, {"RenameToTarget", Edit::kRenameToTarget, true, false},
};

// GoogleTest finds this by argument lookup and prints the case's name in failure messages, where
// it would otherwise dump the struct's bytes.
void PrintTo(const EditCase& edit, std::ostream* out) { *out << edit.name; }

// Each edit works on b, the large middle resource, so its data must be replaced, dropped or
// carried over while c behind it may shift. The file names match those that the test prepares and
// checks. The default branch takes both forms of Rename.
Result<void> RunEdit(Edit edit, Package& package, const WarningCallback& warning) {
  const std::optional<std::string> target =
      edit == Edit::kAddToTarget || edit == Edit::kRemoveToTarget || edit == Edit::kRenameToTarget
          ? std::optional<std::string>("out.tzk")
          : std::nullopt;
  switch (edit) {
    case Edit::kAdd:
    case Edit::kAddToTarget: {
      AddOptions options = To<AddOptions>(target, "old.bak");
      options.replace = true;
      options.warning = warning;
      return Add(package, {{"b", "new-b"}, {"d", "new-d"}}, options);
    }
    case Edit::kRemove:
    case Edit::kRemoveToTarget: {
      RemoveOptions options = To<RemoveOptions>(target, "old.bak");
      options.warning = warning;
      return Remove(package, {"b"}, options);
    }
    default: {
      RenameOptions options = To<RenameOptions>(target);
      options.warning = warning;
      return Rename(package, "b", "e/b", options);
    }
  }
}

class CoreEditFaultTest : public ::testing::TestWithParam<std::tuple<EditCase, bool>> {};

// The lambdas share the variables declared above them: prepare resets the files and the Package,
// run stores the outcome in result, and nothingLost judges it. SweepFaults drives all three, so a
// value that one run changes must be set again in prepare or it leaks into the next.
TEST_P(CoreEditFaultTest, NothingIsLost) {
  const EditCase edit = std::get<0>(GetParam());
  const bool sticky = std::get<1>(GetParam());
  ScratchDir scratch;
  CapturedOutput out;
  // That is 1048583 bytes, which puts c at offset 1048588. Copying it takes several steps, so a
  // fault can also strike partway through one resource.
  const std::string bigB((1 << 20) + 7, 'b');  // more than one copy chunk
  const int big = static_cast<int>(bigB.size());
  const std::string package =
      RawPackage("aaaaa" + bigB + "cc", {{"a", 0, 5}, {"b", 5, big}, {"c", 5 + big, 2}});
  // Its b has 7 bytes, unlike the large b that this test's edits back up. The two backups
  // therefore differ, and the checks can tell whether the old one was replaced.
  const std::string earlierBackup = RawPackage("bbbbbbb", {{"b", 0, 7}});
  WriteFile("new-b", "BBB");
  WriteFile("new-d", "DDDD");
  std::optional<Package> opened;
  std::string before;
  std::vector<Error> warnings;
  Result<void> result;
  int failures = 0;
  const auto prepare = [&] {
    WriteFile("p.tzk", package);
    WriteFile("old.bak", earlierBackup);
    WriteFile("out.tzk", "earlier target");
    opened.emplace(OpenOk("p.tzk"));
    before = Contents(*opened);
    warnings.clear();
  };
  const auto run = [&] {
    result =
        RunEdit(edit.edit, *opened, [&](const Error& warning) { warnings.push_back(warning); });
  };
  const auto nothingLost = [&](const platform::fault::FaultPoint& point) {
    // An injected fault need not make the edit fail. When the edit succeeds anyway, the warnings
    // are all there is to judge.
    if (result) {
      ExpectOnlyHarmlessWarnings(warnings, package);
      return;
    }
    ++failures;
    if (result.error().code == ErrorCode::kMoveBackFailed) {
      // Moved aside for the new one (Windows), the package could not be moved back once every
      // call failed: it is whole where the error says.
      EXPECT_TRUE(sticky);
      EXPECT_TRUE(ReadFile(result.error().path) == package);
      // Puts the package back at its usual path, so that the checks below apply to this outcome as
      // to any other failure.
      fs::rename(result.error().path, "p.tzk");
    }
    // Large contents are compared inside EXPECT_TRUE, because EXPECT_EQ would print a megabyte of
    // data on failure.
    EXPECT_TRUE(ReadFile("p.tzk") == package);
    EXPECT_EQ(Contents(*opened), before);
    EXPECT_FALSE(fs::exists("tmp.tzk"));
    // The one step not undone: the target, or the backup in place, took its place, then the next
    // file could not. What it replaced was the user's to replace; nothing of the package is lost.
    const bool lastMoveFailed = edit.toTarget ? ReadFile("out.tzk") != "earlier target"
                                              : ReadFile("old.bak") != earlierBackup;
    // With a target, out.tzk is put in place first and the backup after it; in place, the backup
    // goes first and the package last. A changed first file together with an error thus means the
    // second move failed, and the error must name that second file. A single fault can cause this
    // only if it hits a move.
    if (lastMoveFailed) {
      EXPECT_TRUE(platform::fault::MovesIntoPlace(point.op) || point.sticky);
      if (result.error().code != ErrorCode::kMoveBackFailed) {
        EXPECT_EQ(result.error().subject, edit.toTarget ? Subject::kBackup : Subject::kTarget);
      }
    } else {
      EXPECT_EQ(ReadFile("out.tzk"), "earlier target");
      EXPECT_TRUE(ReadFile("old.bak") == earlierBackup);
    }
    for (const auto& e : fs::directory_iterator(".")) {
      const std::string name = e.path().filename().string();
      // When every later call fails, the edit cannot delete its own unfinished files, so they are
      // accepted and removed here for the next run. After a lone fault the clean-up still works,
      // and a ".part" file then fails the name check below.
      if (sticky && name.find(".part") != std::string::npos) {
        fs::remove(e.path());
        continue;
      }
      EXPECT_TRUE(name == "p.tzk" || name == "old.bak" || name == "out.tzk" || name == "new-b" ||
                  name == "new-d")
          << name;
    }
  };
  const std::uint64_t points = platform::fault::SweepFaults(run, nothingLost, {sticky, prepare});
  // The sweep ends with the run in which nothing failed, so result and the files on disk now
  // belong to a complete edit.
  ASSERT_TRUE(result);
  ReportFaultPoints(points);
  // Guards against a sweep that injects nothing, which would pass every check above without
  // testing a single failure.
  EXPECT_GT(failures, 5);
  EXPECT_EQ(out.text(), "");
  // What the run that failed nowhere wrote.
  const std::string written = ReadFile(edit.toTarget ? "out.tzk" : "p.tzk");
  // Add leaves a small package, as BBB takes the place of the large b: c lands at 8 and d at 10.
  // Remove closes the gap, so c lands at 5. Rename keeps all data and offsets and changes the name
  // alone.
  const std::string expected =
      edit.edit == Edit::kAdd || edit.edit == Edit::kAddToTarget
          ? RawPackage("aaaaaBBBccDDDD", {{"a", 0, 5}, {"b", 5, 3}, {"c", 8, 2}, {"d", 10, 4}})
      : edit.edit == Edit::kRemove || edit.edit == Edit::kRemoveToTarget
          ? RawPackage("aaaaacc", {{"a", 0, 5}, {"c", 5, 2}})
          : RawPackage("aaaaa" + bigB + "cc", {{"a", 0, 5}, {"e/b", 5, big}, {"c", 5 + big, 2}});
  EXPECT_TRUE(written == expected);
  // Add and Remove both push out the same resource, so one expected backup serves them: the large
  // b alone, at offset 0.
  if (edit.backup) {
    EXPECT_TRUE(ReadFile("old.bak") == RawPackage(bigB, {{"b", 0, big}}));
  }
}

// Gives names such as "AddToTarget_FromThenOn", where the suffix says whether later calls fail
// too. They must be unique within the suite, which the distinct case names ensure.
std::string EditName(const ::testing::TestParamInfo<CoreEditFaultTest::ParamType>& param) {
  return std::string(std::get<0>(param.param).name) +
         (std::get<1>(param.param) ? "_FromThenOn" : "_Alone");
}

// Combines the six edits with both kinds of fault, which makes twelve tests.
INSTANTIATE_TEST_SUITE_P(EveryPlatformCall, CoreEditFaultTest,
                         ::testing::Combine(::testing::ValuesIn(kEdits), ::testing::Bool()),
                         EditName);

}  // namespace
}  // namespace tzk::test
