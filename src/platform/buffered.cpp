/*
 * Buffers sequential reads from one region of a file, and writes to a file, so that small requests
 * share larger file operations. The reader refills only once its buffer is used up, and its reads,
 * skips and copies all draw on the same position and remaining length. The writer gathers small
 * pieces and flushes before anything that bypasses its buffer, which keeps the output in call
 * order. Flush has to be called after the last write, and its result checked, for the buffered
 * tail to reach the file.
 */
#include "platform/buffered.h"

#include <algorithm>
#include <cstring>

#include "platform/system_error.h"

namespace tzk::platform {

namespace {

// Exactly `size` bytes at `offset`: the file ending first is a read error.
bool ReadExactlyAt(File& file, std::int64_t offset, char* to, std::size_t size) {
  std::size_t got = 0;
  if (!file.ReadAt(offset, to, size, &got)) return false;
  return got == size || FailWith(Error::kOther);
}

}  // namespace

BufferedReader::BufferedReader(File& file, std::int64_t offset, std::int64_t length,
                               std::size_t bufferSize)
    : file_(file),
      next_(offset),
      left_(std::max<std::int64_t>(length, 0)),
      length_(std::max<std::int64_t>(length, 0)),
      bufferSize_(std::max<std::size_t>(bufferSize, 1)) {}

void BufferedReader::Reset(std::int64_t offset, std::int64_t length) {
  next_ = offset;
  left_ = length_ = std::max<std::int64_t>(length, 0);
  begin_ = end_ = 0;
}

bool BufferedReader::Fill() {
  // True with nothing buffered when the region is used up, so callers check what is left first.
  if (begin_ < end_ || left_ == 0) return true;
  const auto want = static_cast<std::size_t>(
      std::min<std::int64_t>(left_, static_cast<std::int64_t>(bufferSize_)));
  // Allocated on the first read, at most the region's size: a short region costs a short buffer.
  if (buffer_.size() < want) buffer_.resize(want);
  // On failure next_ and left_ have not moved, so another Fill tries the same range again.
  if (!ReadExactlyAt(file_, next_, buffer_.data(), want)) return false;
  next_ += static_cast<std::int64_t>(want);
  left_ -= static_cast<std::int64_t>(want);
  begin_ = 0;
  end_ = want;
  return true;
}

bool BufferedReader::Read(void* out, std::size_t size) {
  // Checked before any copying: a request past the region's end consumes nothing.
  if (static_cast<std::int64_t>(size) > Left()) return FailWith(Error::kOther);
  char* to = static_cast<char*>(out);
  while (size > 0) {
    if (!Fill()) return false;
    const std::size_t n = std::min(size, available());
    std::memcpy(to, data(), n);
    Consume(n);
    to += n;
    size -= n;
  }
  return true;
}

bool BufferedReader::Skip(std::int64_t size) {
  if (size < 0 || size > Left()) return FailWith(Error::kOther);
  const auto buffered = std::min<std::int64_t>(size, static_cast<std::int64_t>(available()));
  Consume(static_cast<std::size_t>(buffered));
  size -= buffered;
  // What is not buffered is not read at all.
  next_ += size;
  // With 4 bytes buffered, Skip(10) consumes those 4 and moves next_ on by 6.
  left_ -= size;
  return true;
}

CopyResult BufferedReader::CopyTo(File& to) {
  while (Left() > 0) {
    if (!Fill()) return CopyResult::kReadFailed;
    if (!to.Write(data(), available())) return CopyResult::kWriteFailed;
    Consume(available());
  }
  return CopyResult::kOk;
}

BufferedWriter::BufferedWriter(File& file, std::size_t bufferSize)
    : file_(file), bufferSize_(std::max<std::size_t>(bufferSize, 1)) {}

bool BufferedWriter::Write(const void* data, std::size_t size) {
  if (size == 0) return true;
  if (size > bufferSize_ - used_ && !Flush()) return false;
  // A piece this large exceeds the free room unless the buffer was empty, so nothing earlier is
  // still waiting here.
  if (size >= bufferSize_) return file_.Write(data, size);
  std::memcpy(Reserve(size), data, size);
  return true;
}

CopyResult BufferedWriter::Append(File& from, std::int64_t offset, std::int64_t size) {
  if (size <= 0) return CopyResult::kOk;
  if (size > static_cast<std::int64_t>(bufferSize_)) {
    if (!Flush()) return CopyResult::kWriteFailed;
    return CopyRange(from, offset, size, file_);
  }
  const auto n = static_cast<std::size_t>(size);
  char* room = Reserve(n);
  if (room == nullptr) {
    if (!Flush()) return CopyResult::kWriteFailed;
    // Fits now: n is at most bufferSize_ and the buffer is empty.
    room = Reserve(n);
  }
  if (!ReadExactlyAt(from, offset, room, n)) {
    // Gives the room back, so bytes that were not fully read are never written out.
    Unreserve(n);
    return CopyResult::kReadFailed;
  }
  return CopyResult::kOk;
}

bool BufferedWriter::Flush() {
  if (used_ == 0) return true;
  const bool ok = file_.Write(buffer_.get(), used_);
  // Emptied even when the write failed: those bytes are dropped, and a second Flush would return
  // true.
  used_ = 0;
  return ok;
}

}  // namespace tzk::platform
