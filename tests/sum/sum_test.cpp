// Digests of resources: the known values of both algorithms, whole, in pieces and in blocks;
// the lines of a sums file written and read back.
#include <gtest/gtest.h>
#include <tzk/package.h>
#include <tzk/sum.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sum/sums_file.h"
#include "tests/support/raw_package.h"
#include "tests/support/support.h"

namespace tzk::test {
namespace {

const std::string kMillionA(1000000, 'a');
const std::string kTwoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

struct Known {
  const char* what;
  std::string bytes;
  SumAlgorithm algorithm;
  const char* hex;
};

// SHA-256: FIPS 180-2's examples (the message of two blocks, a million "a"). XXH3-128: as
// `xxhsum -H2` (xxHash 0.8.1) prints them for the same bytes.
std::vector<Known> KnownValues() {
  return {
      {"sha256 empty", "", SumAlgorithm::kSha256,
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"sha256 abc", "abc", SumAlgorithm::kSha256,
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"sha256 two blocks", kTwoBlocks, SumAlgorithm::kSha256,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"sha256 a million a", kMillionA, SumAlgorithm::kSha256,
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"xxh128 empty", "", SumAlgorithm::kXxh128, "99aa06d3014798d86001c324468d497f"},
      {"xxh128 abc", "abc", SumAlgorithm::kXxh128, "06b05ab6733a618578af5f94892f3950"},
      {"xxh128 two blocks", kTwoBlocks, SumAlgorithm::kXxh128, "3d62d22a5169b016c0d894fd4828a1a7"},
      {"xxh128 a million a", kMillionA, SumAlgorithm::kXxh128, "a545df8e384a9579b1fd6fae5285c4eb"},
  };
}

TEST(SumTest, KnownValuesWholeInPiecesAndInBlocks) {
  for (const Known& known : KnownValues()) {
    SCOPED_TRACE(known.what);
    // At once, and in uneven pieces, through the stream.
    for (const std::size_t piece : {known.bytes.size() + 1, std::size_t{7}, std::size_t{4096}}) {
      Result<SumStream> stream = SumStream::Start(known.algorithm);
      ASSERT_TRUE(stream);
      for (std::size_t at = 0; at < known.bytes.size(); at += piece) {
        const std::size_t size = std::min(piece, known.bytes.size() - at);
        ASSERT_TRUE(stream.value().Add(known.bytes.data() + at, size));
      }
      const Result<Digest> digest = stream.value().Finish();
      ASSERT_TRUE(digest);
      EXPECT_EQ(ToHex(digest.value()), known.hex);
      EXPECT_EQ(digest.value().algorithm, known.algorithm);
      EXPECT_FALSE(stream.value().Finish()) << "a stream is spent once finished";
    }
    // Through reads that stop short of what was asked, in blocks smaller than the bytes.
    const Result<Digest> ranged = SumRange(
        [&](std::uint64_t offset, void* buffer, std::size_t length) -> Result<std::size_t> {
          const std::size_t size = std::min<std::size_t>(length, 1000);
          std::memcpy(buffer, known.bytes.data() + offset, size);
          return size;
        },
        known.bytes.size(), known.algorithm, 65536);
    ASSERT_TRUE(ranged);
    EXPECT_EQ(ToHex(ranged.value()), known.hex);
    const std::optional<Digest> parsed = FromHex(known.hex);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, ranged.value());
  }
}

TEST(SumTest, EntriesOfAPackageAndAFlippedByte) {
  ScratchDir scratch;
  const std::string big = Patterned(3 << 20, 5);  // more than one block of Sum's reads
  const std::string data = std::string("abc") + big;
  WriteFile(
      "p.tzk",
      RawPackage(data, {{"abc", 0, 3}, {"big", 3, static_cast<int>(big.size())}, {"empty", 3, 0}}));
  Result<Package> opened = Package::Open("p.tzk");
  ASSERT_TRUE(opened);
  const std::vector<Entry>& entries = opened.value().Entries();
  std::vector<std::string> before;
  for (const Entry& entry : entries) {
    const Result<Digest> digest = Sum(opened.value(), entry, SumAlgorithm::kSha256);
    ASSERT_TRUE(digest) << entry.name;
    before.push_back(ToHex(digest.value()));
  }
  EXPECT_EQ(before[0], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(before[2], "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // One byte of "big" flipped, past its first block: its digest alone changes.
  std::string flipped = ReadFile("p.tzk");
  flipped[3 + (2 << 20) + 17] ^= 0x01;
  WriteFile("q.tzk", flipped);
  Result<Package> changed = Package::Open("q.tzk");
  ASSERT_TRUE(changed);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Result<Digest> digest =
        Sum(changed.value(), changed.value().Entries()[i], SumAlgorithm::kSha256);
    ASSERT_TRUE(digest);
    EXPECT_EQ(ToHex(digest.value()) != before[i], i == 1) << entries[i].name;
  }

#ifndef _WIN32  // where a file open for reading may not be written meanwhile
  // A package cut short under an open one: the read fails and says which resource.
  WriteFile("p.tzk", data.substr(0, 100));
  const Result<Digest> cut = Sum(opened.value(), entries[1], SumAlgorithm::kXxh128);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().name, "big");
#endif

  // An empty resource whose offset lies past the end of the file has no bytes to read, and no
  // sum either: its data lies outside the file, as reading it says.
  WriteFile("far.tzk", RawPackage("abc", {{"far", 1000, 0}}));
  Result<Package> far = Package::Open("far.tzk");
  ASSERT_TRUE(far);
  const Result<Digest> outside = Sum(far.value(), far.value().Entries()[0], SumAlgorithm::kSha256);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().code, ErrorCode::kOutOfRange);
  EXPECT_EQ(outside.error().name, "far");
}

TEST(SumTest, SumsLinesWrittenAndReadBack) {
  const Digest digest =
      *FromHex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string hex = ToHex(digest);
  struct Case {
    std::string name;
    std::string line;  // as sha256sum writes it
  };
  const std::vector<Case> cases = {
      {"a/b.wav", hex + "  a/b.wav\n"},
      {"with space ", hex + "  with space \n"},
      {"back\\slash", "\\" + hex + "  back\\\\slash\n"},
      {"line\nfeed", "\\" + hex + "  line\\nfeed\n"},
      {"carriage\rreturn", "\\" + hex + "  carriage\\rreturn\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(sum::SumsLine(digest, c.name), c.line);
    const sum::ParsedLine parsed = sum::ParseSumsLine(c.line.substr(0, c.line.size() - 1));
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.entry.name, c.name);
    EXPECT_EQ(parsed.entry.digest, digest);
  }
  // sha256sum's binary marker, and digits in upper case.
  std::string upper = hex;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  const sum::ParsedLine binary = sum::ParseSumsLine(upper + " *x");
  ASSERT_TRUE(binary.ok);
  EXPECT_EQ(binary.entry.name, "x");
  EXPECT_EQ(binary.entry.digest, digest);

  struct Bad {
    std::string line;
    sum::LineFault fault;
  };
  const std::vector<Bad> bad = {
      {"", sum::LineFault::kNotHex},
      {hex.substr(0, 63) + "g  x", sum::LineFault::kNotHex},
      {"  x", sum::LineFault::kNotHex},
      {hex.substr(0, 40) + "  x", sum::LineFault::kLength},
      {hex + "0  x", sum::LineFault::kLength},
      {hex, sum::LineFault::kNoName},
      {hex + "  ", sum::LineFault::kNoName},
      {hex + " x", sum::LineFault::kNoName},
      {hex + "\tx", sum::LineFault::kNotHex},
      {hex + "  x\r", sum::LineFault::kCrLf},
      {"\\" + hex + "  a\\tb", sum::LineFault::kEscape},
      {"\\" + hex + "  a\\", sum::LineFault::kEscape},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.line);
    const sum::ParsedLine parsed = sum::ParseSumsLine(b.line);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.fault, b.fault);
  }
}

TEST(SumTest, SumsFileReadALineAtATimeWithinItsBound) {
  ScratchDir scratch;
  const std::string hex(32, 'a');
  // A line far longer than any name's is refused without being kept; the lines around it count
  // on, and a last line without its line feed counts too.
  WriteFile("s", hex + "  one\n" + std::string(3 * sum::kMostLine, 'x') + "\n" + hex + "  three");
  std::vector<std::pair<std::int64_t, bool>> seen;
  std::vector<std::string> names;
  const Result<void> read =
      sum::ReadSumsFile("s", [&](std::int64_t line, const sum::ParsedLine& p) {
        seen.emplace_back(line, p.ok);
        if (p.ok) {
          names.push_back(p.entry.name);
        } else {
          EXPECT_EQ(p.fault, sum::LineFault::kTooLong);
        }
      });
  ASSERT_TRUE(read);
  EXPECT_EQ(seen, (std::vector<std::pair<std::int64_t, bool>>{{1, true}, {2, false}, {3, true}}));
  EXPECT_EQ(names, (std::vector<std::string>{"one", "three"}));
  const Result<void> missing =
      sum::ReadSumsFile("none", [](std::int64_t, const sum::ParsedLine&) {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ErrorCode::kNotFound);
}

}  // namespace
}  // namespace tzk::test
