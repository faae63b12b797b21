// The one updating progress line that long commands keep on standard error.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "package/ostrane_tzk.h"  // TzkProgress
#include "package/tzk.h"

namespace tzk::cli {

// "12/40 resources, 1.5 MiB/3.0 MiB, 2.5 MiB/s" for what has been done after `seconds`.
std::string FormatProgress(const TzkProgress& progress, double seconds);

// While it lives, draws the progress it is given on standard error, when standard error is a
// terminal; otherwise it does nothing at all. The library's messages are held back meanwhile and
// printed above the line, so that the two never run into each other.
class ProgressLine {
 public:
  ProgressLine();
  // What a core operation reports its progress to; it never stops the operation.
  ProgressCallback Callback();
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

 private:
  using Clock = std::chrono::steady_clock;

  void Update(const TzkProgress& progress);
  void Erase();
  void FlushMessages();

  bool active_ = false;
  std::string messages_;
  Clock::time_point start_;
  Clock::time_point lastDrawn_;
  std::size_t drawnLength_ = 0;
};

}  // namespace tzk::cli
