// The digest libraries behind SumStream, one small interface for each: SHA-256 from the system's
// cryptography (OpenSSL's libcrypto on POSIX systems, CNG on Windows), XXH3-128 from xxHash.
#pragma once

#include <tzk/sum.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tzk {

class SumStream::Engine {
 public:
  virtual ~Engine() = default;
  // Adds `size` bytes; false when the library failed, what it said then in Failure().
  virtual bool Add(const void* bytes, std::size_t size) = 0;
  // Writes the digest, DigestSize bytes, to `out`; false when the library failed.
  virtual bool Finish(std::uint8_t* out) = 0;
  // What the library said of its last failure; empty when it said nothing.
  virtual std::string Failure() const = 0;
};

namespace sum {

// An engine of each algorithm ready for its first bytes. Fails, with Subject::kNone, with
//   kNoMemory   its state could not be had
//   kOther      the library refused the algorithm (systemText what it said)
Result<std::unique_ptr<SumStream::Engine>> StartSha256();
Result<std::unique_ptr<SumStream::Engine>> StartXxh128();

// kOther of a digest library with `text` as what it said.
Error LibraryError(std::string text);

}  // namespace sum
}  // namespace tzk
