#include "lip/line_io.h"

#include <algorithm>

namespace tzk::lip {

namespace {
// Large enough that a line costs no platform call of its own, small enough not to matter.
constexpr std::size_t kChunk = 64 * 1024;

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }
}  // namespace

bool LineScanner::Start() {
  reader_.reset();
  if (!file_.Size(&size_)) return false;
  reader_.emplace(file_, 0, size_, kChunk);
  return true;
}

LineScanner::Result LineScanner::Next(std::string* line) {
  line->clear();
  bool afterCr = false;  // the line has ended in a "\r"; an "\n" right after it ends it too
  platform::BufferedReader& in = *reader_;
  for (;;) {
    if (!in.Fill()) return Result::kError;
    if (in.available() == 0) return line->empty() ? Result::kEnd : Result::kLine;
    const char* const start = in.data();
    if (afterCr) {
      if (*start == '\n') {
        line->push_back('\n');
        in.Consume(1);
      }
      return Result::kLine;
    }
    const char* const stop = start + in.available();
    const char* const lineEnd = std::find_if(start, stop, IsLineEnd);
    const char* const taken = lineEnd == stop ? stop : lineEnd + 1;
    line->append(start, taken);
    in.Consume(static_cast<std::size_t>(taken - start));
    if (lineEnd == stop) continue;
    if (*lineEnd == '\n') return Result::kLine;
    afterCr = true;
  }
}

bool LineScanner::Skip(std::int64_t count) { return reader_->Skip(count); }

LineWriter::LineWriter(platform::File& file) : BufferedWriter(file, kChunk) {}

std::size_t LineEndAt(const std::string& line) {
  return static_cast<std::size_t>(std::find_if(line.begin(), line.end(), IsLineEnd) - line.begin());
}

bool Contains(const std::string& bytes, const char* what) {
  return bytes.find(what) != std::string::npos;
}

}  // namespace tzk::lip
