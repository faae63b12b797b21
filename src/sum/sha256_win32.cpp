// SHA-256 from the system's CNG (bcrypt.dll), as every Windows since Vista has it.
#include <windows.h>
// After windows.h, which defines what bcrypt.h uses.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "sum/engine.h"

namespace tzk::sum {

namespace {

// An NTSTATUS is signed: success and informational codes are zero or more, while warnings and
// errors have the top bit set, as 0xC0000001 has, and are negative.
bool Succeeded(NTSTATUS status) { return status >= 0; }

std::string StatusText(const char* call, NTSTATUS status) {
  // The longest text made here, for BCryptOpenAlgorithmProvider, takes 27 + 13 + 8 characters and
  // the terminator, 49 of the 64 bytes.
  char text[64];
  std::snprintf(text, sizeof text, "%s: NTSTATUS 0x%08lx", call,
                static_cast<unsigned long>(status));
  return text;
}

class CngSha256 final : public SumStream::Engine {
 public:
  CngSha256() = default;
  // The object owns two raw handles; a copy would release them a second time.
  CngSha256(const CngSha256&) = delete;
  CngSha256& operator=(const CngSha256&) = delete;
  ~CngSha256() override {
    // The hash was created from the provider, so it goes first. Either handle is null when Open
    // stopped before getting it.
    if (hash_ != nullptr) BCryptDestroyHash(hash_);
    if (algorithm_ != nullptr) BCryptCloseAlgorithmProvider(algorithm_, 0);
  }

  // Opens the provider and a hash object whose memory CNG keeps itself.
  std::string Open() {
    NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!Succeeded(status)) {
      // Set back to null so that the destructor does not close a handle the failed call never
      // gave.
      algorithm_ = nullptr;
      return StatusText("BCryptOpenAlgorithmProvider", status);
    }
    status = BCryptCreateHash(algorithm_, &hash_, nullptr, 0, nullptr, 0, 0);
    if (!Succeeded(status)) {
      hash_ = nullptr;
      return StatusText("BCryptCreateHash", status);
    }
    return {};
  }

  bool Add(const void* bytes, std::size_t size) override {
    // BCryptHashData takes a 32-bit length: larger runs go in pieces.
    auto* at = static_cast<PUCHAR>(const_cast<void*>(bytes));
    while (size > 0) {
      // At most 1 GiB a call: 2.5 GiB goes as 1, 1 and 0.5. A size of 0 makes no call.
      const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
      const NTSTATUS status = BCryptHashData(hash_, at, piece, 0);
      if (!Succeeded(status)) {
        failure_ = StatusText("BCryptHashData", status);
        return false;
      }
      at += piece;
      size -= piece;
    }
    return true;
  }
  bool Finish(std::uint8_t* out) override {
    const NTSTATUS status = BCryptFinishHash(hash_, out, 32, 0);
    if (Succeeded(status)) return true;
    failure_ = StatusText("BCryptFinishHash", status);
    return false;
  }
  std::string Failure() const override { return failure_; }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_HASH_HANDLE hash_ = nullptr;
  std::string failure_;
};

}  // namespace

Result<std::unique_ptr<SumStream::Engine>> StartSha256() {
  auto engine = std::make_unique<CngSha256>();
  const std::string failure = engine->Open();
  // Returning here destroys the engine, whose destructor closes the provider if only the hash
  // could not be created.
  if (!failure.empty()) return LibraryError(failure);
  return std::unique_ptr<SumStream::Engine>(std::move(engine));
}

}  // namespace tzk::sum
