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
#include <optional>
#include <string>

#include "platform/buffered.h"
#include "platform/fs.h"

namespace tzk::lip {

// Reads a file opened for reading, from its start, line by line, through a BufferedReader: what
// the file's position is afterwards is not said.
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
  std::int64_t Position() const { return reader_ ? reader_->Position() : 0; }
  std::int64_t Remaining() const { return size_ - Position(); }
  std::int64_t Size() const { return size_; }

 private:
  platform::File& file_;
  std::optional<platform::BufferedReader> reader_;  // the whole file, once started
  std::int64_t size_ = 0;
};

// Writes to a file opened for writing through a buffer of fixed size. Flush() before the file is
// committed.
class LineWriter : public platform::BufferedWriter {
 public:
  explicit LineWriter(platform::File& file);
};

// Where the line end of a line from LineScanner begins: its first "\r" or "\n", or its size when
// it has none (the last line of a file).
std::size_t LineEndAt(const std::string& line);

// Whether `bytes` holds `what` anywhere, zero bytes and all.
bool Contains(const std::string& bytes, const char* what);

}  // namespace tzk::lip
