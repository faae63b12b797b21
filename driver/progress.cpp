/*
 * Keeps one progress line on standard error and prints other output above it. While a line is
 * active, library messages collect in a captured string and tzk's own lines go through Hold; both
 * end in one ordered queue. A redraw wipes the line, writes the queue out and draws the line
 * again, and the destructor does the same without the drawing. A file-wide pointer tells SayOwn
 * whether to queue its text or write it directly.
 */
#include "driver/progress.h"

#include <tzk/platform/output.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "platform/terminal.h"

namespace tzk::cli {

namespace {

// A redraw ten times a second looks smooth and costs nothing against the copying.
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

ProgressLine* drawn = nullptr;

std::string FormatBytes(double bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  std::size_t unit = 0;
  // Stops at the last unit, so 1536 gives "1.5 KiB" while 2048 TiB stays "2048.0 TiB".
  while (bytes >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  }
  return text;
}

}  // namespace

void SayOwn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up `args`, so the second pass needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  // One byte extra for the terminator vsnprintf writes; the resize below drops it again.
  std::string text(length > 0 ? static_cast<std::size_t>(length) + 1 : 1, '\0');
  if (length > 0) std::vsnprintf(&text[0], text.size(), format, again);
  text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  va_end(again);
  va_end(args);
  // The final newline comes off before escaping and goes back on after, or it would be escaped
  // with the other control bytes.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::string line = platform::Escaped(text) + "\n";
  if (ProgressLine* const progress = ProgressLine::Drawn()) {
    progress->Hold(std::move(line));
  } else {
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

std::string Counted(std::int64_t count, const char* thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

std::string FormatProgress(const TzkProgress& progress, double seconds) {
  // The floor of a millisecond keeps a first report at zero seconds from dividing by zero.
  const double rate = static_cast<double>(progress.bytesDone) / std::max(seconds, 0.001);
  return std::to_string(progress.resourcesDone) + "/" + std::to_string(progress.resourcesTotal) +
         " resources, " + FormatBytes(static_cast<double>(progress.bytesDone)) + "/" +
         FormatBytes(static_cast<double>(progress.bytesTotal)) + ", " + FormatBytes(rate) + "/s";
}

ProgressLine::ProgressLine() {
  if (!platform::StandardErrorIsTerminal()) return;
  active_ = true;
  start_ = Clock::now();
  // Backdated by one interval so that the first Update draws at once.
  lastDrawn_ = start_ - kRedrawEvery;
  platform::CaptureOutput(&messages_);
  drawn = this;
}

ProgressLine* ProgressLine::Drawn() { return drawn; }

void ProgressLine::Hold(std::string line) {
  // Library messages captured so far came before this line, so they are queued first.
  TakeMessages();
  held_.emplace_back(stderr, std::move(line));
}

ProgressCallback ProgressLine::Callback() {
  if (!active_) return nullptr;
  // The callback holds `this`, so the ProgressLine must outlive the operation that reports to it.
  return [this](const Progress& progress) {
    Update(TzkProgress{progress.resourcesDone, progress.resourcesTotal, progress.bytesDone,
                       progress.bytesTotal});
    return true;
  };
}

ProgressLine::~ProgressLine() {
  if (!active_) return;
  platform::CaptureOutput(nullptr);
  drawn = nullptr;
  Erase();
  FlushMessages();
}

void ProgressLine::Update(const TzkProgress& progress) {
  const Clock::time_point now = Clock::now();
  // The final count is drawn even within the interval, so the line does not end on a stale one.
  const bool last = progress.resourcesDone == progress.resourcesTotal;
  // Messages wait for the next redraw too: forcing one for each would redraw the line once a
  // resource where every resource has its "Extracting:" line.
  if (!last && now - lastDrawn_ < kRedrawEvery) return;
  Erase();
  FlushMessages();
  const std::string line =
      FormatProgress(progress, std::chrono::duration<double>(now - start_).count());
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  drawnLength_ = line.size();
  lastDrawn_ = now;
}

void ProgressLine::Erase() {
  if (drawnLength_ == 0) return;
  // Spaces rather than an escape sequence: every console understands them.
  std::fprintf(stderr, "\r%s\r", std::string(drawnLength_, ' ').c_str());
  std::fflush(stderr);
  drawnLength_ = 0;
}

void ProgressLine::TakeMessages() {
  if (messages_.empty()) return;
  held_.emplace_back(platform::MessageStream(), std::move(messages_));
  // The sink still points at this string, and a moved-from string has no promised content, so it
  // is emptied explicitly.
  messages_.clear();
}

void ProgressLine::FlushMessages() {
  TakeMessages();
  for (const auto& [stream, text] : held_) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
  }
  held_.clear();
}

}  // namespace tzk::cli
