// Buffered reading and writing of open files: the one way the library reads a region of a file
// in pieces, and gathers small writes into large ones.
//
// Both hold a buffer of a fixed size, so the memory they use does not depend on the size of what
// passes through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace tzk::platform {

// Reads `length` bytes of a file from `offset` on, front to back. It reads with File::ReadAt and
// keeps its own position, so several readers may read one file at once, from several threads.
// What the file's own position is after a read is not said (ReadAt leaves it alone on POSIX and
// moves it on Windows): a caller that goes on through the position seeks first. A region that runs
// past the end of the file is a read error (kOther) once the reading gets there.
class BufferedReader {
 public:
  static constexpr std::size_t kDefaultBuffer = 64 << 10;

  BufferedReader(File& file, std::int64_t offset, std::int64_t length,
                 std::size_t bufferSize = kDefaultBuffer);

  // Reads another region of the same file from now on, as if just made for it; the buffer it
  // has is kept, to be filled again.
  void Reset(std::int64_t offset, std::int64_t length);

  // Bytes of the region not yet handed out.
  std::int64_t Left() const { return left_ + static_cast<std::int64_t>(end_ - begin_); }
  // Bytes of the region handed out so far.
  std::int64_t Position() const { return length_ - Left(); }

  // Exactly `size` bytes into `out`; false when the region holds fewer or a read fails.
  bool Read(void* out, std::size_t size);
  // Passes over `size` bytes; false as for Read.
  bool Skip(std::int64_t size);

  // The bytes buffered and not yet handed out, refilled from the file when none are: empty only
  // at the end of the region. False when a read fails.
  bool Fill();
  const char* data() const { return buffer_.data() + begin_; }
  std::size_t available() const { return end_ - begin_; }
  // Hands out `size` of the available bytes.
  void Consume(std::size_t size) { begin_ += size; }

  // Writes the rest of the region to the current position of `to`, a buffer at a time; the
  // region is then all handed out, or the result says which side failed.
  CopyResult CopyTo(File& to);

 private:
  File& file_;
  std::int64_t next_;    // where the next read from the file starts
  std::int64_t left_;    // bytes of the region not yet read from the file
  std::int64_t length_;  // of the whole region
  std::size_t bufferSize_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // buffer_[begin_, end_) is read but not yet handed out
  std::size_t end_ = 0;
};

// Writes to the current position of a file through a buffer: small writes reach the file
// together, and one larger than the buffer goes straight through once what waits has gone first.
// Flush() before the file is synced or closed; the destructor does not write.
class BufferedWriter {
 public:
  static constexpr std::size_t kDefaultBuffer = 1 << 20;

  explicit BufferedWriter(File& file, std::size_t bufferSize = kDefaultBuffer);

  bool Write(const void* data, std::size_t size);
  bool Write(const std::string& bytes) { return Write(bytes.data(), bytes.size()); }
  // Room for `size` bytes at the end of the buffer, to be filled by the caller (a read straight
  // into it); null when `size` does not fit in what is left of the buffer, which Flush() frees.
  char* Reserve(std::size_t size) {
    if (size > bufferSize_ - used_) return nullptr;
    if (!buffer_) buffer_.reset(new char[bufferSize_]);
    char* at = buffer_.get() + used_;
    used_ += size;
    return at;
  }
  // Gives back the last `size` bytes of a reservation that were not filled.
  void Unreserve(std::size_t size) { used_ -= size; }
  // Appends the `size` bytes of `from` at `offset`, read straight into the buffer with one read,
  // after what waits has been flushed when they do not fit; more than the whole buffer holds is
  // copied as CopyRange copies, after a flush. kReadFailed also when `from` ends first.
  CopyResult Append(File& from, std::int64_t offset, std::int64_t size);
  // Hands everything that waits to the file.
  bool Flush();
  // Bytes waiting in the buffer.
  std::size_t Buffered() const { return used_; }

 private:
  File& file_;
  std::size_t bufferSize_;
  std::unique_ptr<char[]> buffer_;  // made on the first write that waits in it
  std::size_t used_ = 0;
};

}  // namespace tzk::platform
