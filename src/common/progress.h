// Progress reports of the long package operations, through the callback a caller set.
//
// Totals are worked out only when a callback is set, so an operation without one does no extra
// work and makes no extra platform call.
#pragma once

#include <tzk/progress.h>

#include <cstdint>
#include <string>

namespace tzk::progress {

// Progress told to the core's callback, which may ask the operation to stop.
class Tracker {
 public:
  // Reports nothing when `callback` is empty.
  explicit Tracker(const ProgressCallback& callback) : callback_(callback) {}
  bool enabled() const { return static_cast<bool>(callback_); }
  void SetTotals(int resources, std::int64_t bytes);
  // One more resource of `bytes` bytes is done; false when the callback asks to stop.
  bool Done(std::int64_t bytes);

 private:
  const ProgressCallback& callback_;
  Progress state_;
};

// The size of the file at `path`; 0 when it cannot be opened.
std::int64_t FileSize(const std::string& path);

}  // namespace tzk::progress
