// The core's Package: lookups, reads into memory, random access from several threads, and the
// errors it returns as values.
#include <gtest/gtest.h>
#include <tzk/package/ostrane_tzk.h>
#include <tzk/tzk.h>

#include <thread>

#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

// Three resources, one name twice: "a" holds "alpha", "b" holds "bravo!", the second "a" "AA".
const std::string kPackage = RawPackage("alphabravo!AA", {{"a", 0, 5}, {"b", 5, 6}, {"a", 11, 2}});

TEST(CoreTest, LooksUpAndReadsWhatThePackageHolds) {
  ScratchDir scratch;
  WriteFile("p.tzk", kPackage);
  Result<Package> opened = Package::Open("p.tzk");
  ASSERT_TRUE(opened);
  const Package& package = opened.value();
  ASSERT_EQ(package.Entries().size(), 3u);
  const Entry* a = package.Find("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, &package.Entries()[0]);  // the first of a name, as every lookup gives
  EXPECT_EQ(package.Find("A"), nullptr);
  EXPECT_EQ(package.Find("c"), nullptr);
  EXPECT_EQ(package.At(7), &package.Entries()[1]);
  EXPECT_EQ(package.At(13), nullptr);
  EXPECT_EQ(package.Read(*a).value(), "alpha");
  EXPECT_EQ(package.Read(package.Entries()[2]).value(), "AA");

  struct Case {
    std::uint64_t offset;
    std::size_t length;
    std::string bytes;
  };
  const Case cases[] = {{0, 6, "bravo!"}, {2, 2, "av"}, {4, 10, "o!"}, {6, 1, ""}, {100, 1, ""}};
  const Entry& b = *package.Find("b");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    std::string buffer(c.length, '?');
    const Result<std::size_t> got = package.ReadAt(b, c.offset, &buffer[0], buffer.size());
    ASSERT_TRUE(got);
    EXPECT_EQ(buffer.substr(0, got.value()), c.bytes);
  }
}

// A package whose directory cannot be trusted, or no package at all, is an error that says what
// and where; an entry whose data is not in the file, or that is not the package's, is refused.
TEST(CoreTest, ErrorsSayWhatAndWhere) {
  ScratchDir scratch;
  WriteFile("bad.tzk", "not a package");
  WriteFile("unusable.tzk", RawPackage("x", {{"x", 0, 1}}, /*status=*/1));
  WriteFile("outside.tzk", RawPackage("x", {{"x", 0, 1}, {"far", 5, 100}, {"neg", -1, 1}}));
  struct Case {
    const char* path;
    ErrorCode code;
  };
  const Case cases[] = {{"missing.tzk", ErrorCode::kNotFound},
                        {"bad.tzk", ErrorCode::kNotAPackage},
                        {"unusable.tzk", ErrorCode::kNotAPackage}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Result<Package> opened = Package::Open(c.path);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().code, c.code);
    EXPECT_EQ(opened.error().path, c.path);
  }
  Result<Package> opened = Package::Open("outside.tzk");
  ASSERT_TRUE(opened);
  const Package& package = opened.value();
  for (const char* name : {"far", "neg"}) {
    const Result<std::string> read = package.Read(*package.Find(name));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().code, ErrorCode::kOutOfRange);
    EXPECT_EQ(read.error().name, name);
  }
  const Entry stranger{"x", 0, 1};
  EXPECT_EQ(package.Read(stranger).error().code, ErrorCode::kOutOfRange);
  EXPECT_EQ(package.Read(*package.Find("x")).value(), "x");
}

// Several threads read one package at once, each its own ranges, and every byte is right; a
// package replaced on disk meanwhile goes on being read as it was opened.
// Names, some of them held by several entries, and the entry a lookup of each must give: the
// first of its name in directory order, found by a scan that knows nothing of an index.
struct Lookups {
  std::string package;
  std::vector<std::string> names;  // every name, then a few no entry has
};

Lookups ManyNames() {
  Lookups made;
  std::vector<RawEntry> entries;
  for (int i = 0; i < 3000; ++i) {
    // Every seventh name again later, and names that share long prefixes or hold a NUL.
    const int n = i % 7 == 6 ? i / 2 : i;
    std::string name = "d" + std::to_string(n % 13) + "/r" + std::to_string(n);
    if (n % 100 == 1) name += std::string("\0tail", 5);
    entries.push_back({name, 0, 0});
    made.names.push_back(name);
  }
  made.names.insert(made.names.end(), {"d0", "d0/r", "zzz", std::string("d1/r1\0", 6)});
  made.package = RawPackage("", entries);
  return made;
}

const Entry* FirstByScan(const Package& package, std::string_view name) {
  for (const Entry& entry : package.Entries()) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// The first lookup scans and the later ones go through the index the second one builds: both
// give the first entry of the name, or none.
TEST(CoreTest, LookupsGiveTheFirstOfANameBeforeAndAfterTheIndexIsBuilt) {
  ScratchDir scratch;
  const Lookups lookups = ManyNames();
  WriteFile("p.tzk", lookups.package);
  Result<Package> opened = Package::Open("p.tzk");
  ASSERT_TRUE(opened);
  const Package& package = opened.value();
  // A name held twice is looked up first, by the scan, then again through the index.
  const std::string twice = package.Entries()[6].name.str();
  EXPECT_EQ(package.Find(twice), FirstByScan(package, twice));
  EXPECT_EQ(package.Find(twice), FirstByScan(package, twice));
  for (const std::string& name : lookups.names) {
    ASSERT_EQ(package.Find(name), FirstByScan(package, name)) << testing::PrintToString(name);
  }
  EXPECT_EQ(package.Find("zzz"), nullptr);
}

// Eight threads look up every name of a package just opened at once: whichever of them scans
// and whichever builds the index, each gets the first entry of each name.
TEST(CoreTest, ThreadsLookUpAtOnceBeforeAnyIndexIsBuilt) {
  ScratchDir scratch;
  const Lookups lookups = ManyNames();
  WriteFile("p.tzk", lookups.package);
  for (int run = 0; run < 5; ++run) {
    Result<Package> opened = Package::Open("p.tzk");
    ASSERT_TRUE(opened);
    const Package& package = opened.value();
    std::vector<const Entry*> expected;
    for (const std::string& name : lookups.names) expected.push_back(FirstByScan(package, name));
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (std::size_t k = 0; k < lookups.names.size(); ++k) {
          const std::size_t i = (k * 31 + static_cast<std::size_t>(t) * 101) % lookups.names.size();
          if (package.Find(lookups.names[i]) != expected[i]) ++wrong[static_cast<std::size_t>(t)];
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
  }
}

// A rewrite in place gives the package new entries: lookups find them, not what the index of the
// old ones said, and the names of entries copied out before stay whole.
TEST(CoreTest, LookupsFollowARewriteInPlace) {
  ScratchDir scratch;
  WriteFile("p.tzk", kPackage);
  Result<Package> opened = Package::Open("p.tzk");
  ASSERT_TRUE(opened);
  Package& package = opened.value();
  ASSERT_NE(package.Find("b"), nullptr);
  ASSERT_NE(package.Find("b"), nullptr);  // the index is built
  const Entry before = *package.Find("a");
  ASSERT_TRUE(Rename(package, "b", "c"));
  EXPECT_EQ(package.Find("b"), nullptr);
  ASSERT_NE(package.Find("c"), nullptr);
  EXPECT_EQ(package.Read(*package.Find("c")).value(), "bravo!");
  EXPECT_EQ(package.Find("a"), &package.Entries()[0]);
  WriteFile("r", "REPLACED");
  ASSERT_TRUE(Replace(package, {{"a", "r"}}));
  EXPECT_EQ(package.Read(*package.Find("a")).value(), "REPLACED");
  EXPECT_EQ(package.Entries()[2].name, "a");
  EXPECT_EQ(before.name, "a");
}

TEST(CoreTest, ThreadsReadOnePackageAtOnce) {
  ScratchDir scratch;
  std::string data;
  std::vector<RawEntry> entries;
  for (int i = 0; i < 64; ++i) {
    const std::string bytes(1000 + 37 * i, static_cast<char>('A' + i % 26));
    entries.push_back(
        {"r" + std::to_string(i), static_cast<int>(data.size()), static_cast<int>(bytes.size())});
    data += bytes;
  }
  WriteFile("p.tzk", RawPackage(data, entries));
  Result<Package> opened = Package::Open("p.tzk");
  ASSERT_TRUE(opened);
  const Package& package = opened.value();
#ifndef _WIN32
  // Windows lets no file take the place of one that is open.
  WriteFile("other.tzk", kPackage);
  fs::rename("other.tzk", "p.tzk");
#endif
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      char buffer[97];
      for (int round = 0; round < 200; ++round) {
        const Entry& entry = package.Entries()[static_cast<std::size_t>((t * 7 + round) % 64)];
        const std::uint64_t at = static_cast<std::uint64_t>(round * 13) % entry.size;
        const Result<std::size_t> got = package.ReadAt(entry, at, buffer, sizeof buffer);
        if (!got || got.value() == 0 ||
            std::string(buffer, got.value()) !=
                data.substr(static_cast<std::size_t>(entry.offset + at), got.value())) {
          ++wrong[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace tzk::test
