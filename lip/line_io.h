// Lines of a lip file as raw bytes, in and out.
//
// A line is a run of bytes up to and including its line end: "\r\n", a "\n" or a "\r" alone,
// whichever comes first, so that files written with any of them, or with a mix, read alike (the
// last line of a file may lack one). It may hold zero bytes; nothing here looks inside it.
// Reading and writing go through buffers of fixed size, so the memory used does not depend on the
// size of the file; only the line at hand is held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace tzk::lip {

// Reads a file opened for reading, from its start, line by line.
class LineScanner {
 public:
  enum class Result { kLine, kEnd, kError };

  explicit LineScanner(platform::File& file) : file_(file) {}

  // Learns the size of the file. False when it cannot; nothing else may be called then.
  bool Start();
  // The next line into `line`. kEnd leaves `line` empty; kError means a read failed.
  Result Next(std::string* line);
  // Passes over the next `count` bytes, line ends or not. `count` must not exceed Remaining().
  bool Skip(std::int64_t count);

  // Bytes of the file before the next line (or the next byte Skip would pass over).
  std::int64_t Position() const;
  std::int64_t Remaining() const { return size_ - Position(); }
  std::int64_t Size() const { return size_; }

 private:
  Result Fill();

  platform::File& file_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // buffer_[begin_, end_) is read from the file but not yet handed out
  std::size_t end_ = 0;
  std::int64_t size_ = 0;
  std::int64_t read_ = 0;  // bytes read from the file into the buffer so far
};

// Writes to a file opened for writing through a buffer of fixed size.
class LineWriter {
 public:
  explicit LineWriter(platform::File& file) : file_(file) {}

  bool Write(const char* data, std::size_t size);
  bool Write(const std::string& bytes) { return Write(bytes.data(), bytes.size()); }
  // Hands everything buffered to the file. Must be called before the file is committed.
  bool Flush();

 private:
  platform::File& file_;
  std::vector<char> buffer_;
};

// Where the line end of a line from LineScanner begins: its first "\r" or "\n", or its size when
// it has none (the last line of a file).
std::size_t LineEndAt(const std::string& line);

// Whether `bytes` holds `what` anywhere, zero bytes and all.
bool Contains(const std::string& bytes, const char* what);

}  // namespace tzk::lip
