// Reading many small resources of a package in few reads: a window of the package that holds
// the data of several of them, and the plan of how far each window reaches.
#pragma once

#include <tzk/package.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/buffered.h"
#include "platform/fs.h"

namespace tzk::extract {

// Resources up to this size are read through a window of the package that holds the data of
// many of them, one read for all; larger ones are copied by the system straight out.
constexpr std::int64_t kWindowSize = 1 << 20;
// Between two resources extracted one after the other, a gap up to this size is read with them
// rather than ending the window; a larger one is skipped.
constexpr std::int64_t kWindowGap = 64 << 10;

class Window {
 public:
  // A window of at most `most` bytes, kWindowSize at the most.
  explicit Window(std::int64_t most = kWindowSize) : most_(most) {}

  // The `size` bytes at `offset` of `file` (of `fileSize` bytes), which lie inside it and are at
  // most most(). When the window does not hold them, it is read anew from `offset` up to
  // `readAhead` (where the data asked for next ends), at most most(), in one read at that
  // offset: the file's position is no part of it. Null when the read failed.
  const char* Bytes(platform::File& file, std::int64_t fileSize, std::int64_t offset,
                    std::int64_t size, std::int64_t readAhead);
  std::int64_t most() const { return most_; }

 private:
  std::int64_t most_;
  // The window is the one buffer of the reader, filled once per window and never consumed:
  // [start_, start_ + length_) of the file is at its data().
  std::optional<platform::BufferedReader> reader_;
  platform::File* file_ = nullptr;  // what reader_ reads
  std::int64_t start_ = 0;
  std::int64_t length_ = 0;
};

// Where the data of `entries[from]` and of the entries after it that follow it in the package,
// with no gap larger than kWindowGap, ends within a window that starts at the first of them.
std::int64_t ReadAheadEnd(const std::vector<const Entry*>& entries, std::size_t from);

}  // namespace tzk::extract
