// XXH3-128 from xxHash: its library on POSIX systems, its header-only form on Windows
// (TZK_XXHASH_INLINE), where no library of it is installed for the target.
#ifdef TZK_XXHASH_INLINE
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>

#include <memory>
#include <string>

#include "sum/engine.h"

namespace tzk::sum {

namespace {

struct StateFree {
  void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

class Xxh128 final : public SumStream::Engine {
 public:
  explicit Xxh128(std::unique_ptr<XXH3_state_t, StateFree> state) : state_(std::move(state)) {}
  bool Add(const void* bytes, std::size_t size) override {
    return XXH3_128bits_update(state_.get(), bytes, size) == XXH_OK;
  }
  bool Finish(std::uint8_t* out) override {
    // The canonical form: big-endian, the bytes xxhsum prints.
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state_.get()));
    static_assert(sizeof canonical.digest == 16, "XXH3-128 is 16 bytes");
    for (std::size_t i = 0; i < 16; ++i) out[i] = canonical.digest[i];
    return true;
  }
  std::string Failure() const override { return "XXH3_128bits_update failed"; }

 private:
  std::unique_ptr<XXH3_state_t, StateFree> state_;
};

}  // namespace

Result<std::unique_ptr<SumStream::Engine>> StartXxh128() {
  std::unique_ptr<XXH3_state_t, StateFree> state(XXH3_createState());
  if (!state) {
    Error error = LibraryError("XXH3_createState failed");
    error.code = error.step = ErrorCode::kNoMemory;
    return error;
  }
  if (XXH3_128bits_reset(state.get()) != XXH_OK) return LibraryError("XXH3_128bits_reset failed");
  return std::unique_ptr<SumStream::Engine>(std::make_unique<Xxh128>(std::move(state)));
}

}  // namespace tzk::sum
