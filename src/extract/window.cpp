/*
 * Serves small resources from one buffered stretch of the package: ReadAheadEnd plans how far
 * neighbouring entries reach, and Bytes reads up to there once, then answers from memory until a
 * request falls outside.
 */
#include "extract/window.h"

#include <algorithm>

namespace tzk::extract {

const char* Window::Bytes(platform::File& file, std::int64_t fileSize, std::int64_t offset,
                          std::int64_t size, std::int64_t readAhead) {
  if (&file == file_ && offset >= start_ && offset + size <= start_ + length_) {
    return reader_->data() + (offset - start_);
  }
  const std::int64_t end = std::min({std::max(readAhead, offset + size), offset + most_, fileSize});
  if (&file != file_) {
    reader_.emplace(file, offset, end - offset, static_cast<std::size_t>(most_));
    file_ = &file;
  } else {
    reader_->Reset(offset, end - offset);
  }
  start_ = offset;
  // Emptied before the read, so that after a failed Fill no later request for data is answered
  // from a half-filled buffer.
  length_ = 0;
  if (!reader_->Fill()) return nullptr;
  length_ = static_cast<std::int64_t>(reader_->available());
  return reader_->data();
}

std::int64_t ReadAheadEnd(const std::vector<const Entry*>& entries, std::size_t from) {
  const std::int64_t start = entries[from]->offset;
  std::int64_t end = start + entries[from]->size;
  for (std::size_t i = from + 1; i < entries.size(); ++i) {
    const std::int64_t offset = entries[i]->offset;
    const std::int64_t next = offset + entries[i]->size;
    // An entry that starts before `end`, overlapping or out of package order, also ends the plan.
    if (offset < end || offset - end > kWindowGap || next - start > kWindowSize) break;
    end = next;
  }
  return end;
}

}  // namespace tzk::extract
