// Digests of resources: the checksums a package does not store, kept beside it in the lines
// sha256sum writes and checks.
//
//   #include <tzk/sum.h>
//
//   tzk::Result<tzk::Digest> sum = tzk::Sum(package, entry, tzk::SumAlgorithm::kSha256);
//   if (sum && tzk::ToHex(sum.value()) == expected) { /* the resource is as published */ }
//
// An engine that loads a resource in pieces feeds each piece to a SumStream as it arrives and
// compares the digest at the end, reading the resource once.
#pragma once

#include <tzk/error.h>
#include <tzk/package.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tzk {

enum class SumAlgorithm {
  kSha256,  // SHA-256: 32 bytes, 64 hex digits, as sha256sum has it
  kXxh128,  // xxHash's XXH3-128 (seed 0): 16 bytes, 32 hex digits, big-endian as xxhsum -H2
};

// A digest's bytes, `size` of them: 32 for SHA-256, 16 for XXH3-128.
struct Digest {
  SumAlgorithm algorithm = SumAlgorithm::kSha256;
  std::array<std::uint8_t, 32> bytes{};
  std::size_t size = 0;
  friend bool operator==(const Digest& a, const Digest& b) noexcept;
  friend bool operator!=(const Digest& a, const Digest& b) noexcept { return !(a == b); }
};

// How many bytes a digest of `algorithm` holds.
std::size_t DigestSize(SumAlgorithm algorithm);
// The digest in lowercase hex, as sha256sum and xxhsum write it.
std::string ToHex(const Digest& digest);
// The digest `hex` spells, in either case, its algorithm told by its length (64 digits SHA-256,
// 32 XXH3-128); nullopt for any other length or a byte that is no hex digit.
std::optional<Digest> FromHex(std::string_view hex);

// A digest taken over bytes fed to it in pieces, any number of them of any size; the same as
// over the bytes at once.
class SumStream {
 public:
  // Fails, with Subject::kNone, with
  //   kNoMemory   the digest's state could not be had
  //   kOther      the digest library refused the algorithm (systemText says what it said)
  static Result<SumStream> Start(SumAlgorithm algorithm);

  SumStream(SumStream&& other) noexcept;
  SumStream& operator=(SumStream&& other) noexcept;
  SumStream(const SumStream&) = delete;
  SumStream& operator=(const SumStream&) = delete;
  ~SumStream();

  // Adds `size` bytes at `bytes`. Fails with kOther when the digest library does; the stream
  // then fails every call from then on.
  Result<void> Add(const void* bytes, std::size_t size);
  // The digest of everything added; the stream is spent then, and fails every later call with
  // kOther.
  Result<Digest> Finish();

  class Engine;  // the digest library behind it

 private:
  SumStream(std::unique_ptr<Engine> engine, SumAlgorithm algorithm);
  std::unique_ptr<Engine> engine_;
  SumAlgorithm algorithm_;
};

// The digest of `size` bytes read through `readAt(offset, buffer, length)`, which returns how
// many bytes it put at `buffer`, at most `length`, 0 only at the end, or an Error: the
// resource read in blocks of `block` bytes, in order, into one buffer of that size. Fails with
// the Error readAt returns, with kReadError when the bytes end before `size` (Subject::kPackage),
// and as SumStream does.
using ReadAtFunction =
    std::function<Result<std::size_t>(std::uint64_t offset, void* buffer, std::size_t length)>;
constexpr std::size_t kSumBlock = 1 << 20;
Result<Digest> SumRange(const ReadAtFunction& readAt, std::uint64_t size, SumAlgorithm algorithm,
                        std::size_t block = kSumBlock);

// The digest of the bytes of `entry`, one of `package`'s entries, read in large blocks through
// Package::ReadAt. Fails as ReadAt does (kOutOfRange, kReadError, kCancelled), with kNoMemory
// when its buffer cannot be had, and as SumStream does.
Result<Digest> Sum(const Package& package, const Entry& entry, SumAlgorithm algorithm);

}  // namespace tzk
