#include "lip/line_io.h"

#include <algorithm>

namespace tzk::lip {

namespace {
// Large enough that a line costs no platform call of its own, small enough not to matter.
constexpr std::size_t kChunk = 64 * 1024;

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }
}  // namespace

bool LineScanner::Start() {
  begin_ = end_ = 0;
  read_ = 0;
  return file_.Size(&size_);
}

std::int64_t LineScanner::Position() const {
  return read_ - static_cast<std::int64_t>(end_ - begin_);
}

LineScanner::Result LineScanner::Fill() {
  if (read_ >= size_) return Result::kEnd;
  const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(size_ - read_, kChunk));
  if (buffer_.size() < kChunk) buffer_.resize(kChunk);
  if (!file_.Read(buffer_.data(), want)) return Result::kError;
  begin_ = 0;
  end_ = want;
  read_ += static_cast<std::int64_t>(want);
  return Result::kLine;
}

LineScanner::Result LineScanner::Next(std::string* line) {
  line->clear();
  bool afterCr = false;  // the line has ended in a "\r"; an "\n" right after it ends it too
  for (;;) {
    if (begin_ == end_) {
      const Result filled = Fill();
      if (filled == Result::kError) return Result::kError;
      if (filled == Result::kEnd) return line->empty() ? Result::kEnd : Result::kLine;
    }
    const char* const start = buffer_.data() + begin_;
    if (afterCr) {
      if (*start == '\n') {
        line->push_back('\n');
        ++begin_;
      }
      return Result::kLine;
    }
    const char* const stop = buffer_.data() + end_;
    const char* const lineEnd = std::find_if(start, stop, IsLineEnd);
    const char* const taken = lineEnd == stop ? stop : lineEnd + 1;
    line->append(start, taken);
    begin_ += static_cast<std::size_t>(taken - start);
    if (lineEnd == stop) continue;
    if (*lineEnd == '\n') return Result::kLine;
    afterCr = true;
  }
}

bool LineScanner::Skip(std::int64_t count) {
  if (count < 0 || count > Remaining()) return false;
  while (count > 0) {
    if (begin_ == end_ && Fill() != Result::kLine) return false;
    const std::size_t take = static_cast<std::size_t>(
        std::min<std::int64_t>(count, static_cast<std::int64_t>(end_ - begin_)));
    begin_ += take;
    count -= static_cast<std::int64_t>(take);
  }
  return true;
}

bool LineWriter::Write(const char* data, std::size_t size) {
  if (buffer_.size() + size > kChunk) {
    if (!Flush()) return false;
    // What does not fit in the buffer goes straight to the file.
    if (size >= kChunk) return file_.Write(data, size);
  }
  if (buffer_.capacity() < kChunk) buffer_.reserve(kChunk);
  buffer_.insert(buffer_.end(), data, data + size);
  return true;
}

bool LineWriter::Flush() {
  if (buffer_.empty()) return true;
  const bool written = file_.Write(buffer_.data(), buffer_.size());
  buffer_.clear();
  return written;
}

std::size_t LineEndAt(const std::string& line) {
  return static_cast<std::size_t>(std::find_if(line.begin(), line.end(), IsLineEnd) - line.begin());
}

bool Contains(const std::string& bytes, const char* what) {
  return bytes.find(what) != std::string::npos;
}

}  // namespace tzk::lip
