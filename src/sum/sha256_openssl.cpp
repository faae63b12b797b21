// SHA-256 from OpenSSL's libcrypto, through its EVP interface.
#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "sum/engine.h"

namespace tzk::sum {

namespace {

// What OpenSSL queued of its last failure, or a word for none.
std::string OpenSslText() {
  // ERR_get_error takes the oldest error off this thread's queue. ERR_clear_error below drops the
  // others, so that a later failure does not report what this one left behind.
  const unsigned long code = ERR_get_error();
  if (code == 0) return "libcrypto failed";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

class OpenSslSha256 final : public SumStream::Engine {
 public:
  explicit OpenSslSha256(std::unique_ptr<EVP_MD_CTX, ContextFree> context)
      : context_(std::move(context)) {}
  bool Add(const void* bytes, std::size_t size) override {
    if (EVP_DigestUpdate(context_.get(), bytes, size) == 1) return true;
    failure_ = OpenSslText();
    return false;
  }
  bool Finish(std::uint8_t* out) override {
    unsigned int written = 0;
    // `out` must have room for 32 bytes. A call that succeeds with any other length counts as a
    // failure too, and with nothing queued its text is then "libcrypto failed".
    if (EVP_DigestFinal_ex(context_.get(), out, &written) == 1 && written == 32) return true;
    failure_ = OpenSslText();
    return false;
  }
  std::string Failure() const override { return failure_; }

 private:
  std::unique_ptr<EVP_MD_CTX, ContextFree> context_;
  std::string failure_;
};

}  // namespace

Result<std::unique_ptr<SumStream::Engine>> StartSha256() {
  std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
  if (!context) {
    Error error = LibraryError(OpenSslText());
    // LibraryError makes a kOther; both fields are changed so that the caller sees kNoMemory
    // throughout.
    error.code = error.step = ErrorCode::kNoMemory;
    return error;
  }
  if (EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    return LibraryError(OpenSslText());
  }
  // The engine takes over the context, already initialised, so Add can follow at once. On the
  // early returns above, ContextFree releases it instead.
  return std::unique_ptr<SumStream::Engine>(std::make_unique<OpenSslSha256>(std::move(context)));
}

}  // namespace tzk::sum
