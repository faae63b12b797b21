// The core's Package: lookups, reads into memory, random access from several threads, and the
// errors it returns as values.
#include <gtest/gtest.h>
#include <tzk/tzk.h>

#include <thread>

#include "package/ostrane_tzk.h"
#include "tests/package/raw_package.h"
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
