// Digests of resources: SumStream over the engines, the hex forms, and the sums of ranges and
// entries read in large blocks.
#include <tzk/sum.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "common/error_from.h"
#include "sum/engine.h"

namespace tzk {

namespace sum {

Error LibraryError(std::string text) {
  Error error = MakeError(ErrorCode::kOther, Subject::kNone, {});
  error.systemText = std::move(text);
  return error;
}

}  // namespace sum

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The error for a stream with no engine left: Finish took it, a failed Add dropped it, or the
// stream was moved from.
Error Spent() { return sum::LibraryError("the digest was already taken or had failed"); }

}  // namespace

bool operator==(const Digest& a, const Digest& b) noexcept {
  // The sizes are compared before the bytes, so memcmp covers the same length in both, and what
  // lies in the arrays past `size` does not count.
  return a.algorithm == b.algorithm && a.size == b.size &&
         std::memcmp(a.bytes.data(), b.bytes.data(), a.size) == 0;
}

std::size_t DigestSize(SumAlgorithm algorithm) {
  return algorithm == SumAlgorithm::kSha256 ? 32 : 16;
}

std::string ToHex(const Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex(digest.size * 2, '0');
  for (std::size_t i = 0; i < digest.size; ++i) {
    // The high half of the byte comes first: 0xa7 gives 10 and 7, written "a7".
    hex[2 * i] = kDigits[digest.bytes[i] >> 4];
    hex[2 * i + 1] = kDigits[digest.bytes[i] & 15];
  }
  return hex;
}

std::optional<Digest> FromHex(std::string_view hex) {
  Digest digest;
  // The length alone tells the algorithm: 64 digits make 32 bytes of SHA-256, 32 digits make 16 of
  // XXH3-128. Any other length is refused before a digit is looked at.
  if (hex.size() == 64) {
    digest.algorithm = SumAlgorithm::kSha256;
  } else if (hex.size() == 32) {
    digest.algorithm = SumAlgorithm::kXxh128;
  } else {
    return std::nullopt;
  }
  digest.size = hex.size() / 2;
  for (std::size_t i = 0; i < digest.size; ++i) {
    const int high = HexValue(hex[2 * i]);
    const int low = HexValue(hex[2 * i + 1]);
    // HexValue gives -1 for a character that is no digit; this has to be caught before the two
    // halves are joined. "a7" joins as 10 << 4 | 7 = 167.
    if (high < 0 || low < 0) return std::nullopt;
    digest.bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return digest;
}

SumStream::SumStream(std::unique_ptr<Engine> engine, SumAlgorithm algorithm)
    : engine_(std::move(engine)), algorithm_(algorithm) {}
SumStream::SumStream(SumStream&& other) noexcept = default;
SumStream& SumStream::operator=(SumStream&& other) noexcept = default;
SumStream::~SumStream() = default;

Result<SumStream> SumStream::Start(SumAlgorithm algorithm) try {
  Result<std::unique_ptr<Engine>> engine =
      algorithm == SumAlgorithm::kSha256 ? sum::StartSha256() : sum::StartXxh128();
  if (!engine) return engine.error();
  return SumStream(std::move(engine.value()), algorithm);
} catch (const std::bad_alloc&) {
  return NoMemory(Subject::kNone, {});
}

Result<void> SumStream::Add(const void* bytes, std::size_t size) {
  if (!engine_) return Spent();
  // Zero bytes leave the digest as it is and never reach the engine, so `bytes` may be null then.
  if (size == 0 || engine_->Add(bytes, size)) return {};
  Error error = sum::LibraryError(engine_->Failure());
  // A digest with bytes missing must not be finished, so the stream is spent from here on. The
  // engine's text is copied first, because it goes with the engine.
  engine_.reset();
  return error;
}

Result<Digest> SumStream::Finish() {
  if (!engine_) return Spent();
  // Taking the engine out spends the stream whether or not the digest succeeds. The local keeps it
  // alive long enough for Failure() to be asked.
  const std::unique_ptr<Engine> engine = std::move(engine_);
  Digest digest;
  if (!engine->Finish(digest.bytes.data())) return sum::LibraryError(engine->Failure());
  digest.algorithm = algorithm_;
  digest.size = DigestSize(algorithm_);
  return digest;
}

Result<Digest> SumRange(const ReadAtFunction& readAt, std::uint64_t size, SumAlgorithm algorithm,
                        std::size_t block) try {
  Result<SumStream> stream = SumStream::Start(algorithm);
  if (!stream) return stream.error();
  // No larger than the range: a small resource takes a small buffer.
  const std::size_t bufferSize =
      static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::size_t>(block, 1), size));
  std::vector<char> buffer(bufferSize);
  std::uint64_t done = 0;
  while (done < size) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, size - done));
    const Result<std::size_t> got = readAt(done, buffer.data(), want);
    if (!got) return got.error();
    // A read may be short, and the next one goes on from where it ended. One of 0 bytes before the
    // end would repeat forever, and a count above `want` would have Add read past what was asked
    // for.
    if (got.value() == 0 || got.value() > want) {
      return MakeError(ErrorCode::kReadError, Subject::kPackage, {});
    }
    if (Result<void> added = stream.value().Add(buffer.data(), got.value()); !added) {
      return added.error();
    }
    done += got.value();
  }
  return stream.value().Finish();
} catch (const std::bad_alloc&) {
  return NoMemory(Subject::kPackage, {});
}

Result<Digest> Sum(const Package& package, const Entry& entry, SumAlgorithm algorithm) {
  // Reading at the end checks where the data lies, and reads nothing: SumRange reads nothing of
  // an empty resource, whose offset may lie outside the file all the same.
  if (Result<std::size_t> checked = package.ReadAt(entry, entry.size, nullptr, 0); !checked) {
    return checked.error();
  }
  Result<Digest> digest =
      SumRange([&](std::uint64_t offset, void* buffer,
                   std::size_t length) { return package.ReadAt(entry, offset, buffer, length); },
               entry.size, algorithm);
  if (!digest) {
    Error error = digest.error();
    // SumRange knows neither the package nor the entry, so its own read and memory errors come
    // without a path and are completed here. An error that already has a path keeps it, and one of
    // the digest library, with Subject::kNone, passes unchanged.
    if (error.subject == Subject::kPackage && error.path.empty()) {
      error.path = package.path().string();
      error.name = entry.name.str();
    }
    return error;
  }
  return digest;
}

}  // namespace tzk
