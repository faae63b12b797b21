// Replacing resources with a backup, and restoring from it.
#include <gtest/gtest.h>
#include <tzk/package/ostrane_tzk.h>

#include <optional>
#include <tuple>

#include "platform/rewrite.h"
#include "tests/support/fault.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

// One directory record: name length, name, offset, size. That is 12 bytes plus the name, so 13 for
// the one-letter names used here.
std::string Record(const std::string& name, int offset, int size) {
  return Le32(static_cast<std::int32_t>(name.size())) + name + Le32(offset) + Le32(size);
}

// The last 9 bytes of a package: record count, start of the directory, status byte.
std::string Trailer(int count, int directoryOffset, int status = 0) {
  return Le32(count) + Le32(directoryOffset) + Bytes({status});
}

// The package of resources a (5 bytes), b (7 bytes) and c (2 bytes), as built: 62 bytes.
const std::string kAbc =
    "aaaaa"
    "bbbbbbb"
    "cc" +
    Record("a", 0, 5) + Record("b", 5, 7) + Record("c", 12, 2) + Trailer(3, 14);

using Layout = std::vector<std::tuple<std::string, int, int, std::uint32_t>>;

// Copies the entries, so a layout taken before an operation can be compared with the one after it.
// The replacement index is left out of the comparison.
Layout LayoutOf(const OstraneTzk& package) {
  Layout layout;
  for (const TzkEntry& e : package.GetEntries()) {
    layout.emplace_back(e.name, e.offset, e.size, e.flags);
  }
  return layout;
}

std::vector<std::string> FilesHere() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  // directory_iterator gives no fixed order. Sorting lets tests compare the whole listing, which
  // also exposes any file that should not have been left behind.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test its own directory with the 62-byte package and a 3-byte replacement for b, whose
// 7 bytes make a shift of later data visible.
class ReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile("pkg.tzk", kAbc);
    WriteFile("new-b", "BBB");
  }
  ScratchDir scratch_;
};

// Follows one object through replace, restore and replace again, then restores through a second
// object that knows the package from disk alone.
TEST_F(ReplaceTest, InPlaceWithBackupThenRestore) {
  OstraneTzk package;
  ASSERT_TRUE(package.Open("pkg.tzk"));
  CapturedOutput out;
  package.ReplaceResource("b", "new-b");
  ASSERT_TRUE(package.ApplyReplacements(nullptr, "b.bak"));
  EXPECT_EQ(out.text(), "");

  // b shrinks from 7 to 3 bytes, so c moves from 12 to 8 and the directory from 14 to 10. The size
  // is 10 + 3 * 13 + 9 = 58.
  const std::string replaced =
      "aaaaa"
      "BBB"
      "cc" +
      Record("a", 0, 5) + Record("b", 5, 3) + Record("c", 8, 2) + Trailer(3, 10);
  EXPECT_EQ(replaced.size(), 58u);
  EXPECT_EQ(ReadFile("pkg.tzk"), replaced);
  // The backup is a package of its own holding just the replaced resource, so b starts at 0 there
  // and not at its old offset 5. The size is 7 + 13 + 9 = 29.
  const std::string backup = "bbbbbbb" + Record("b", 0, 7) + Trailer(1, 7);
  EXPECT_EQ(backup.size(), 29u);
  EXPECT_EQ(ReadFile("b.bak"), backup);
  // The flag on b marks the entry in memory. Records have no field for it, so the bytes on disk do
  // not show it, and it is still set after the restore below.
  EXPECT_EQ(LayoutOf(package), (Layout{{"a", 0, 5, 0}, {"b", 5, 3, 1}, {"c", 8, 2, 0}}));
  // The exact listing shows that no temporary file stays behind.
  EXPECT_EQ(FilesHere(), (std::vector<std::string>{"b.bak", "new-b", "pkg.tzk"}));

  // On the same object, whose entries describe the rewritten package.
  ASSERT_TRUE(package.RestoreBackup("b.bak"));
  EXPECT_EQ(ReadFile("pkg.tzk"), kAbc);
  EXPECT_EQ(LayoutOf(package), (Layout{{"a", 0, 5, 0}, {"b", 5, 7, 1}, {"c", 12, 2, 0}}));

  // And after a fresh Open of the replaced package.
  ASSERT_TRUE(package.ApplyReplacements(nullptr, "again.bak"));
  OstraneTzk fresh;
  ASSERT_TRUE(fresh.Open("pkg.tzk"));
  ASSERT_TRUE(fresh.RestoreBackup("again.bak"));
  EXPECT_EQ(ReadFile("pkg.tzk"), kAbc);
  EXPECT_EQ(out.text(), "");
}

TEST_F(ReplaceTest, ToATargetLeavesThePackageAndTheObjectAsTheyWere) {
  OstraneTzk package;
  ASSERT_TRUE(package.Open("pkg.tzk"));
  package.ReplaceResource("b", "new-b");
  // Taken after ReplaceResource, so the comparison covers what ApplyReplacements does and not what
  // recording the replacement does.
  const Layout before = LayoutOf(package);
  ASSERT_TRUE(package.ApplyReplacements("out.tzk", nullptr));
  EXPECT_EQ(ReadFile("pkg.tzk"), kAbc);
  EXPECT_EQ(ReadFile("out.tzk"),
            "aaaaa"
            "BBB"
            "cc" +
                Record("a", 0, 5) + Record("b", 5, 3) + Record("c", 8, 2) + Trailer(3, 10));
  EXPECT_EQ(LayoutOf(package), before);
  // A restore then still reads the package at its path through the right offsets.
  WriteFile("c.bak", "CCCC" + Record("c", 0, 4) + Trailer(1, 4));
  ASSERT_TRUE(package.RestoreBackup("c.bak"));
  // b keeps its old bytes although "new-b" is still pending: a restore takes data from the backup
  // and the package, not from recorded replacements. c grows from 2 to 4 bytes, which moves the
  // directory from 14 to 16.
  EXPECT_EQ(ReadFile("pkg.tzk"),
            "aaaaa"
            "bbbbbbb"
            "CCCC" +
                Record("a", 0, 5) + Record("b", 5, 7) + Record("c", 12, 4) + Trailer(3, 16));
}

TEST_F(ReplaceTest, UnknownOrMissingArgumentsAreWarnedAboutAndNothingIsRecorded) {
  // "B" fails because names are matched by case. A null argument is printed as an empty string.
  const struct {
    const char* name;
    const char* file;
    const char* said;
  } cases[] = {
      {"B", "other", "OstraneTzk: Warning: The file that needs to be replaced does not exist: B\n"},
      {nullptr, "other",
       "OstraneTzk: Warning: The file that needs to be replaced does not exist: \n"},
      {"b", nullptr, "TZK: Warning: Could not find resource file: \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    OstraneTzk package;
    ASSERT_TRUE(package.Open("pkg.tzk"));
    CapturedOutput out;
    package.ReplaceResource(c.name, c.file);
    EXPECT_EQ(out.text(), c.said);
    // With nothing recorded, both forms succeed without doing anything: no backup, no target and
    // no rewrite, as the listing below confirms.
    EXPECT_TRUE(package.ApplyReplacements(nullptr, "never.bak"));
    EXPECT_TRUE(package.ApplyReplacements("never.tzk", nullptr));
    EXPECT_EQ(ReadFile("pkg.tzk"), kAbc);
    EXPECT_EQ(FilesHere(), (std::vector<std::string>{"new-b", "pkg.tzk"}));
    // What is recorded afterwards is applied as if nothing had come before.
    package.ReplaceResource("b", "new-b");
    ASSERT_TRUE(package.ApplyReplacements("after.tzk", nullptr));
    EXPECT_EQ(ReadFile("after.tzk"), "aaaaaBBBcc" + Record("a", 0, 5) + Record("b", 5, 3) +
                                         Record("c", 8, 2) + Trailer(3, 10));
    // The next case expects to find just the two fixture files.
    fs::remove("after.tzk");
  }
  OstraneTzk package;
  ASSERT_TRUE(package.Open("pkg.tzk"));
  CapturedOutput out;
  // A null backup path fails like one that cannot be opened, before the package is touched.
  EXPECT_FALSE(package.RestoreBackup(nullptr));
  EXPECT_EQ(out.text(), "TZK: Error opening backup file: \n");
  EXPECT_EQ(ReadFile("pkg.tzk"), kAbc);
}

TEST_F(ReplaceTest, NewestPathWinsAndOlderOnesAreNeverOpened) {
  WriteFile("x2", "22");
  OstraneTzk package;
  ASSERT_TRUE(package.Open("pkg.tzk"));
  package.ReplaceResource("b", "x1-does-not-exist");
  package.ReplaceResource("b", "x2");
  // Both paths are kept, and the entry refers to the newest by its zero-based index. The first
  // path names no file, so trying to open it would make the apply below fail.
  EXPECT_EQ(package.GetEntries()[1].replacementIndex, 1);
  CapturedOutput out;
  ASSERT_TRUE(package.ApplyReplacements(nullptr, nullptr));
  EXPECT_EQ(out.text(), "");
  // 5 + 2 + 2 bytes of data.
  EXPECT_EQ(ReadFile("pkg.tzk").substr(0, 9),
            "aaaaa"
            "22"
            "cc");
  // Pending replacements survive: applying again replaces again.
  WriteFile("x2", "two");
  // The replacement file is read when it is applied, not when it is recorded, so the new contents
  // of "x2" are used.
  ASSERT_TRUE(package.ApplyReplacements(nullptr, nullptr));
  EXPECT_EQ(ReadFile("pkg.tzk").substr(0, 10),
            "aaaaa"
            "two"
            "cc");
}

// Replacement goes by name and hits both entries, while the restore must tell them apart. Handing
// the first item of that name to both would give "1111" twice.
TEST_F(ReplaceTest, OneNameHeldByTwoEntries) {
  WriteFile("dup.tzk",
            "1111"
            "22" +
                Record("d", 0, 4) + Record("d", 4, 2) + Trailer(2, 6));
  WriteFile("r", "rrr");
  OstraneTzk package;
  ASSERT_TRUE(package.Open("dup.tzk"));
  package.ReplaceResource("d", "r");
  ASSERT_TRUE(package.ApplyReplacements(nullptr, "dup.bak"));
  // The directory stays at 6 because 3 + 3 equals 4 + 2; the offset and size of the records are
  // what change.
  EXPECT_EQ(ReadFile("dup.tzk"),
            "rrr"
            "rrr" +
                Record("d", 0, 3) + Record("d", 3, 3) + Trailer(2, 6));
  // One backup item per replaced entry, counted as written.
  EXPECT_EQ(ReadFile("dup.bak"),
            "1111"
            "22" +
                Record("d", 0, 4) + Record("d", 4, 2) + Trailer(2, 6));
  // Each entry takes its own item back, in order.
  ASSERT_TRUE(package.RestoreBackup("dup.bak"));
  EXPECT_EQ(ReadFile("dup.tzk"),
            "1111"
            "22" +
                Record("d", 0, 4) + Record("d", 4, 2) + Trailer(2, 6));
}

TEST_F(ReplaceTest, StatusByteIsKept) {
  std::string status2 = kAbc;
  // The status is the last byte of the file.
  status2.back() = 2;
  WriteFile("pkg.tzk", status2);
  // This backup has status 0, so the 2 expected after the restore must come from the package and
  // not from the backup.
  WriteFile("b.bak", "bbbbbbb" + Record("b", 0, 7) + Trailer(1, 7));
  OstraneTzk package;
  ASSERT_TRUE(package.Open("pkg.tzk"));
  package.ReplaceResource("b", "new-b");
  ASSERT_TRUE(package.ApplyReplacements(nullptr, nullptr));
  EXPECT_EQ(ReadFile("pkg.tzk").back(), 2);
  ASSERT_TRUE(package.RestoreBackup("b.bak"));
  // Comparing the whole file shows that data, directory and status all came back.
  EXPECT_EQ(ReadFile("pkg.tzk"), status2);
}

TEST_F(ReplaceTest, EmptyBackupRepacksThePackage) {
  // Data out of order, with a gap: c, gap, a, b.
  WriteFile("odd.tzk",
            "cc"
            "--"
            "aaaaa"
            "bbbbbbb" +
                Record("a", 4, 5) + Record("b", 9, 7) + Record("c", 0, 2) + Trailer(3, 16));
  // No records, just the 9-byte trailer, so nothing is restored and any change comes from the
  // rewrite itself.
  WriteFile("empty.bak", Trailer(0, 0));
  OstraneTzk package;
  ASSERT_TRUE(package.Open("odd.tzk"));
  ASSERT_TRUE(package.RestoreBackup("empty.bak"));
  // A rewrite lays data out in directory order and leaves out bytes that no entry covers: 16 bytes
  // of data area become 14, which is exactly the layout of kAbc.
  EXPECT_EQ(ReadFile("odd.tzk"), kAbc);
  EXPECT_FALSE(fs::exists("tmp.tzk"));
}

TEST_F(ReplaceTest, MissingReplacementRollsBack) {
  OstraneTzk package;
  ASSERT_TRUE(package.Open("pkg.tzk"));
  package.ReplaceResource("b", "gone");
  // Includes the recorded replacement, so a failed apply has to leave the entry as ReplaceResource
  // left it.
  const Layout before = LayoutOf(package);
  CapturedOutput out;
  EXPECT_FALSE(package.ApplyReplacements(nullptr, "b.bak"));
  EXPECT_EQ(out.text(), "TZK: Warning: Could not find resource file: gone\n");
  EXPECT_EQ(ReadFile("pkg.tzk"), kAbc);
  EXPECT_EQ(LayoutOf(package), before);
  // Neither the temporary file nor the requested "b.bak" may remain after the rollback.
  EXPECT_EQ(FilesHere(), (std::vector<std::string>{"new-b", "pkg.tzk"}));
}

TEST_F(ReplaceTest, TemporaryFileInTheWayIsNeverTouched) {
  // In-place rewrites use this fixed name for the package they move aside. A file already there
  // may be the last copy of some package, so it must be neither overwritten nor deleted.
  WriteFile("tmp.tzk", "another package's only copy");
  // A complete package, so the refused restore cannot be blamed on its backup.
  WriteFile("bak.tzk", kAbc);
  OstraneTzk package;
  ASSERT_TRUE(package.Open("pkg.tzk"));
  package.ReplaceResource("b", "new-b");
  CapturedOutput out;
  EXPECT_FALSE(package.ApplyReplacements(nullptr, nullptr));
  EXPECT_FALSE(package.RestoreBackup("bak.tzk"));
  // The same line twice, once from each call.
  EXPECT_EQ(out.Lines(),
            (std::vector<std::string>(
                2,
                "TZK: A temporary file from another run is in the way, nothing was changed: "
                "tmp.tzk")));
  EXPECT_EQ(ReadFile("tmp.tzk"), "another package's only copy");
  EXPECT_EQ(ReadFile("pkg.tzk"), kAbc);
}

// Two names of one file that does not exist yet are one file too: whichever is written first,
// the other would overwrite it (or, for tmp.tzk and the note beside it, delete it).
TEST_F(ReplaceTest, NamesOfOneFileNotMadeYetAreRefusedUpFront) {
  // Has to exist for the spellings that pass through "sub" to resolve.
  fs::create_directory("sub");
  WriteFile("present.tzk", "an earlier output");
  // named is the path as the message must quote it: in the caller's spelling, not a normalized
  // one. In these rows it is the backup's. The Windows rows rely on that system ignoring case and
  // dropping trailing dots and spaces, so "o.tzk. " is o.tzk.
  struct Case {
    const char* target;
    const char* backup;
    const char* named;
  };
  // clang-format off
  const Case cases[] = {
      {nullptr, "./tmp.tzk", "./tmp.tzk"},
      {nullptr, "tmp.tzk.note", "tmp.tzk.note"},  // the note the rewrite keeps beside tmp.tzk
      {"./o.tzk", "o.tzk", "o.tzk"},
      {"sub/../o.tzk", "o.tzk", "o.tzk"},
      {"sub//o.tzk", "sub/o.tzk", "sub/o.tzk"},
      {"./present.tzk", "present.tzk", "present.tzk"},  // one of them there already
#ifdef _WIN32
      {"o.tzk", "O.TZK", "O.TZK"},
      {"o.tzk", "sub\\..\\o.tzk. ", "sub\\..\\o.tzk. "},
      {"present.tzk", "PRESENT.TZK", "PRESENT.TZK"},
#endif
  };
  // clang-format on

  for (const Case& c : cases) {
    // A std::string must not be constructed from null, hence the "-".
    SCOPED_TRACE(std::string(c.target ? c.target : "-") + " " + c.backup);
    OstraneTzk package;
    ASSERT_TRUE(package.Open("pkg.tzk"));
    package.ReplaceResource("b", "new-b");
    CapturedOutput out;
    EXPECT_FALSE(package.ApplyReplacements(c.target, c.backup));
    EXPECT_EQ(out.text(),
              std::string("TZK: Error: file would be both read and written: ") + c.named + "\n");
    EXPECT_EQ(ReadFile("pkg.tzk"), kAbc);
    // No file made, under either name: the clash is found before anything is written.
    EXPECT_FALSE(fs::exists("o.tzk"));
    EXPECT_FALSE(fs::exists("tmp.tzk"));
    EXPECT_FALSE(fs::exists("tmp.tzk.note"));
    EXPECT_FALSE(fs::exists("sub/o.tzk"));
    // An existing output must not be truncated by the refused call either.
    EXPECT_EQ(ReadFile("present.tzk"), "an earlier output");
  }
}

TEST_F(ReplaceTest, FilesBothReadAndWrittenAreRefusedUpFront) {
  // A full package, because the last row opens it. As it exists in every row, the in-place rows
  // also show that this check comes before the one for a temporary file in the way.
  WriteFile("tmp.tzk", kAbc);
  struct Case {
    const char* package;
    const char* replacement;
    const char* target;
    const char* backup;
    const char* named;
  };
  // Each row makes one file play two parts among package, replacement, target, backup and
  // temporary file; named is the one reported. "./pkg.tzk" shows that files are compared, not
  // spellings.
  const Case cases[] = {
      {"pkg.tzk", "new-b", "pkg.tzk", nullptr, "pkg.tzk"},
      {"pkg.tzk", "new-b", "./pkg.tzk", nullptr, "./pkg.tzk"},
      {"pkg.tzk", "new-b", nullptr, "pkg.tzk", "pkg.tzk"},
      {"pkg.tzk", "new-b", "out.tzk", "out.tzk", "out.tzk"},
      {"pkg.tzk", "new-b", nullptr, "tmp.tzk", "tmp.tzk"},
      {"pkg.tzk", "pkg.tzk", nullptr, nullptr, "pkg.tzk"},
      {"pkg.tzk", "new-b", "new-b", nullptr, "new-b"},
      {"pkg.tzk", "new-b", "out.tzk", "new-b", "new-b"},
      {"tmp.tzk", "new-b", nullptr, nullptr, "tmp.tzk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.package) + " " + c.replacement + " " + (c.target ? c.target : "-") +
                 " " + (c.backup ? c.backup : "-"));
    OstraneTzk package;
    ASSERT_TRUE(package.Open(c.package));
    package.ReplaceResource("b", c.replacement);
    CapturedOutput out;
    EXPECT_FALSE(package.ApplyReplacements(c.target, c.backup));
    EXPECT_EQ(out.text(),
              std::string("TZK: Error: file would be both read and written: ") + c.named + "\n");
    EXPECT_EQ(ReadFile("pkg.tzk"), kAbc);
    EXPECT_EQ(ReadFile("tmp.tzk"), kAbc);
    EXPECT_EQ(ReadFile("new-b"), "BBB");
    EXPECT_FALSE(fs::exists("out.tzk"));
  }
  OstraneTzk package;
  ASSERT_TRUE(package.Open("pkg.tzk"));
  CapturedOutput out;
  // A restore reads its backup while it rewrites the package, so the package itself and the
  // temporary name are refused as backups as well.
  EXPECT_FALSE(package.RestoreBackup("./pkg.tzk"));
  EXPECT_FALSE(package.RestoreBackup("tmp.tzk"));
  EXPECT_EQ(out.Lines().size(), 2u);
  EXPECT_EQ(ReadFile("pkg.tzk"), kAbc);
}

TEST_F(ReplaceTest, BackupIsUntrustedInput) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  };
  // The first two rows fail on the directory. The other two have a sound directory and fail on the
  // entry's range: the file is 3 + 13 + 9 = 25 bytes, while b claims 70 bytes in one row and -1 in
  // the other.
  const Case cases[] = {
      {"too short", "abc", "TZK: Warning: Not a valid or usable tzk file: bad.bak"},
      {"count past the directory", Record("b", 0, 7) + Trailer(2, 0),
       "TZK: Warning: Not a valid or usable tzk file: bad.bak"},
      {"data past the end", "bbb" + Record("b", 0, 70) + Trailer(1, 3),
       "TZK: Resource data lies outside the package file: b"},
      {"negative size", "bbb" + Record("b", 0, -1) + Trailer(1, 3),
       "TZK: Resource data lies outside the package file: b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile("bad.bak", c.bytes);
    OstraneTzk package;
    ASSERT_TRUE(package.Open("pkg.tzk"));
    CapturedOutput out;
    EXPECT_FALSE(package.RestoreBackup("bad.bak"));
    EXPECT_EQ(out.Lines(), std::vector<std::string>{c.message});
    EXPECT_EQ(ReadFile("pkg.tzk"), kAbc);
    EXPECT_FALSE(fs::exists("tmp.tzk"));
    // The flag of b is still 0: an entry is not marked by a restore that failed.
    EXPECT_EQ(LayoutOf(package), (Layout{{"a", 0, 5, 0}, {"b", 5, 7, 0}, {"c", 12, 2, 0}}));
  }
}

TEST_F(ReplaceTest, ReplacementTooLargeForTheFormatRollsBack) {
  WriteFile("huge", "");
  // Sets the length without writing 2 GiB of data. 2^31 is one more than the largest signed 32-bit
  // size, and the wide type keeps the shift from overflowing an int.
  fs::resize_file("huge", std::uintmax_t{1} << 31);
  OstraneTzk package;
  ASSERT_TRUE(package.Open("pkg.tzk"));
  package.ReplaceResource("b", "huge");
  CapturedOutput out;
  EXPECT_FALSE(package.ApplyReplacements(nullptr, nullptr));
  EXPECT_EQ(out.text(), "TZK: Package would grow past its 2 GiB limit: pkg.tzk\n");
  EXPECT_EQ(ReadFile("pkg.tzk"), kAbc);
  // The original is back at its path and the temporary name is free again, so a later rewrite is
  // not blocked.
  EXPECT_FALSE(fs::exists("tmp.tzk"));
}

// BuildTzk fills the entries, so ReplaceResource accepts "a", but the object has no opened package
// to read from. Both rewriting calls refuse.
TEST_F(ReplaceTest, BuiltObjectHasNoFileToRewrite) {
  WriteFile("data/a", "aaaaa");
  OstraneTzk package;
  ASSERT_TRUE(package.BuildTzk("built.tzk", "data"));
  const std::string built = ReadFile("built.tzk");
  package.ReplaceResource("a", "new-b");
  CapturedOutput out;
  EXPECT_FALSE(package.ApplyReplacements(nullptr, nullptr));
  EXPECT_FALSE(package.RestoreBackup("pkg.tzk"));
  // Each message ends in what the call was about: the resource to replace, then the path of the
  // backup.
  EXPECT_EQ(out.Lines(), (std::vector<std::string>{
                             "TZK: Package was built, not opened: no file to rewrite: a",
                             "TZK: Package was built, not opened: no file to rewrite: pkg.tzk"}));
  EXPECT_EQ(ReadFile("built.tzk"), built);
}

// Each platform call of a rewrite fails in turn, alone or with every call after it. Whatever
// fails: false, a message, the package byte for byte at its path (or, when even the move back
// failed, whole as "tmp.tzk" and said so), the object as it was, earlier files unchanged.
enum class Operation { kApplyInPlaceWithBackup, kApplyToTargetWithBackup, kRestore };

// The parameters are the operation and whether a failure is sticky, meaning that every later call
// fails too.
class PackageRewriteFaultTest : public ::testing::TestWithParam<std::tuple<Operation, bool>> {};

TEST_P(PackageRewriteFaultTest, NothingIsLost) {
  const Operation operation = std::get<0>(GetParam());
  const bool sticky = std::get<1>(GetParam());
  ScratchDir scratch;
  const std::string bigB(3 << 20, 'b');  // more than one copy chunk
  // b starts at 5, c at 5 + 3145728, and the directory at 7 + 3145728 = 3145735.
  const std::string package = "aaaaa" + bigB + "cc" + Record("a", 0, 5) +
                              Record("b", 5, static_cast<int>(bigB.size())) +
                              Record("c", 5 + static_cast<int>(bigB.size()), 2) +
                              Trailer(3, 7 + static_cast<int>(bigB.size()));
  const std::string backup = "bbbbbbb" + Record("b", 0, 7) + Trailer(1, 7);
  WriteFile("new-b", "BBB");
  // Counts the runs in which the operation reported failure; checked at the end.
  int failures = 0;
  std::optional<OstraneTzk> object;
  Layout before;
  CapturedOutput out;
  bool ok = false;
  // Runs ahead of each attempt and puts back every file and the object, because the attempt before
  // may have changed them. The output is cleared last, so that just the operation's own lines are
  // judged.
  const auto prepare = [&] {
    WriteFile("pkg.tzk", package);
    WriteFile("old.bak", backup);  // an earlier backup, and the one a restore reads
    WriteFile("out.tzk", "earlier target");
    object.emplace();
    ASSERT_TRUE(object->Open("pkg.tzk"));
    // Also recorded for the restore, which has to leave it alone.
    object->ReplaceResource("b", "new-b");
    before = LayoutOf(*object);
    out.Clear();
  };
  const auto rewrite = [&] {
    switch (operation) {
      case Operation::kApplyInPlaceWithBackup:
        ok = object->ApplyReplacements(nullptr, "old.bak");
        break;
      case Operation::kApplyToTargetWithBackup:
        ok = object->ApplyReplacements("out.tzk", "old.bak");
        break;
      case Operation::kRestore:
        ok = object->RestoreBackup("old.bak");
        break;
    }
  };
  // Judges one run with a failure in it. Success is allowed if the failure did no harm; otherwise
  // the package must be intact, at its path or set aside.
  const auto nothingLost = [&](const platform::fault::FaultPoint& point) {
    const platform::fault::Op fired = point.op;
    if (ok) {
      // A failure that did not matter (a look-up of identity that found nothing), or one after
      // the new package was durable: deleting "tmp.tzk".
      if (!out.text().empty()) {
        EXPECT_TRUE(out.text() == "TZK: Warning: Could not delete temporary file: tmp.tzk\n" ||
                    out.text() == "TZK: Warning: Could not delete temporary file: tmp.tzk.note\n")
            << out.text();
      }
      std::error_code ignored;
      // prepare does not remove these two, and a leftover "tmp.tzk" would make the next run refuse
      // to start.
      fs::remove("tmp.tzk", ignored);
      fs::remove("tmp.tzk.note", ignored);
      return;
    }
    ++failures;
    const auto lines = out.Lines();
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 can match at the start of the string alone, so this is a prefix test.
    EXPECT_EQ(lines[0].rfind("TZK: ", 0), 0u);
    EXPECT_EQ(LayoutOf(*object), before);
    // The move back failed as well, so two lines are allowed: the cause, and where the package is
    // now.
    if (lines.back().find("kept whole as: tmp.tzk") != std::string::npos) {
      EXPECT_LE(lines.size(), 2u) << out.text();
      // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data; the same
      // goes for the other comparisons with package.
      EXPECT_TRUE(ReadFile("tmp.tzk") == package);
    } else {
      EXPECT_EQ(lines.size(), 1u) << out.text();
      EXPECT_TRUE(ReadFile("pkg.tzk") == package);
    }
    // What is left behind, the note beside "tmp.tzk" included, leads recovery to the package as
    // it was, and recovery clears it all away.
    if (fs::exists("tmp.tzk.note")) {
      // kMoveFailed would mean that the package is still set aside. The other results are
      // accepted, and the bytes are checked next.
      EXPECT_NE(platform::RecoverAside("pkg.tzk", "tmp.tzk", {}).result,
                platform::Recovery::kMoveFailed);
      EXPECT_TRUE(ReadFile("pkg.tzk") == package);
      EXPECT_FALSE(fs::exists("tmp.tzk.note"));
    }
    std::error_code ignored;
    fs::remove("tmp.tzk", ignored);
    // The earlier backup survives a failed apply, and a failed restore must not alter the file it
    // reads.
    EXPECT_TRUE(ReadFile("old.bak") == backup);
    // The target is put in place before the backup. If the backup's move fails, alone or in a
    // sticky run, the new target stays while the earlier backup is still there.
    if (operation == Operation::kApplyToTargetWithBackup &&
        (fired == platform::fault::Op::kMoveReplace || sticky) &&
        ReadFile("out.tzk") != "earlier target") {
      // The one step that is not undone: the target took its place, then the backup could not
      // (its directory's flush and every call after it failing, from then on).
      EXPECT_EQ(lines, std::vector<std::string>{"TZK: Error writing backup file: old.bak"});
    } else {
      EXPECT_EQ(ReadFile("out.tzk"), "earlier target");
    }
    // Whatever else lies here was left by the operation. Unfinished ".part" files are excused in
    // sticky runs alone, where deleting them fails too; with a single failure they must have been
    // cleaned up.
    for (const std::string& name : FilesHere()) {
      if (sticky && name.find(".part") != std::string::npos) {
        // Every call failed from some point on, deleting the unfinished new file included.
        fs::remove(name);
        continue;
      }
      EXPECT_TRUE(name == "pkg.tzk" || name == "old.bak" || name == "out.tzk" || name == "new-b")
          << name;
    }
  };
  const std::uint64_t points =
      platform::fault::SweepFaults(rewrite, nothingLost, {sticky, prepare});
  // After the sweep, ok holds the result of its last run, which must have succeeded: the operation
  // got through once no call was failing.
  ASSERT_TRUE(ok) << out.text();
  ReportFaultPoints(points);
  // Guards against a sweep that passes because its failures hardly ever reached the rewrite.
  EXPECT_GT(failures, 5);
}

// Builds names such as "Restore_Alone". googletest wants them unique and made of letters, digits
// and underscores.
std::string CaseName(const ::testing::TestParamInfo<PackageRewriteFaultTest::ParamType>& param) {
  // Indexed by the value of Operation, so the order here must follow the enumerators.
  static const char* const kNames[] = {"ApplyInPlace", "ApplyToTarget", "Restore"};
  return std::string(kNames[static_cast<int>(std::get<0>(param.param))]) +
         (std::get<1>(param.param) ? "_FromThenOn" : "_Alone");
}

// Three operations, each with a single and a sticky failure: six tests.
INSTANTIATE_TEST_SUITE_P(EveryPlatformCall, PackageRewriteFaultTest,
                         ::testing::Combine(::testing::Values(Operation::kApplyInPlaceWithBackup,
                                                              Operation::kApplyToTargetWithBackup,
                                                              Operation::kRestore),
                                            ::testing::Bool()),
                         CaseName);

}  // namespace
}  // namespace tzk::test
