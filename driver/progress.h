// The one updating progress line that long commands keep on standard error.
#pragma once

#include <tzk/package/ostrane_tzk.h>  // TzkProgress
#include <tzk/tzk.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tzk::cli {

// A line of tzk's own on standard error: `format` as printf would make it, ending in "\n", with
// each control byte before that written as \xNN. While a progress line is drawn it is held back
// and printed above the line, in its place among the library's messages.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
void SayOwn(const char* format, ...);

// `count` and `thing`, in the plural unless the count is one: "1 resource", "12 resources".
std::string Counted(std::int64_t count, const char* thing);

// "12/40 resources, 1.5 MiB/3.0 MiB, 2.5 MiB/s" for what has been done after `seconds`.
std::string FormatProgress(const TzkProgress& progress, double seconds);

// While it lives, draws the progress it is given on standard error, when standard error is a
// terminal; otherwise it does nothing at all. The library's messages are held back meanwhile and
// printed above the line, so that the two never run into each other. The line is redrawn, and
// the messages held printed, at most ten times a second however fast resources go by: a
// terminal then gets some hundred bytes a second of it whether a command handles ten resources
// or ten thousand, and messages wait no longer than that.
class ProgressLine {
 public:
  ProgressLine();
  // What a core operation reports its progress to; it never stops the operation.
  ProgressCallback Callback();
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // The line drawn now, if any: SayOwn holds its lines back with it.
  static ProgressLine* Drawn();
  void Hold(std::string line);

 private:
  using Clock = std::chrono::steady_clock;

  void Update(const TzkProgress& progress);
  void Erase();
  void FlushMessages();
  void TakeMessages();

  bool active_ = false;
  std::string messages_;  // the library's, as the sink collects them
  std::vector<std::pair<std::FILE*, std::string>> held_;  // in order, each to its stream
  Clock::time_point start_;
  Clock::time_point lastDrawn_;
  std::size_t drawnLength_ = 0;
};

}  // namespace tzk::cli
