#include "common/progress.h"

#include <algorithm>

#include "platform/fs.h"

namespace tzk::progress {

void Tracker::SetTotals(int resources, std::int64_t bytes) {
  state_.resourcesTotal = resources;
  state_.bytesTotal = bytes;
}

bool Tracker::Done(std::int64_t bytes) {
  if (!callback_) return true;
  ++state_.resourcesDone;
  state_.bytesDone += bytes;
  // What grew while it was read (a tree, a replacement file) must not show more done than
  // expected.
  state_.resourcesTotal = std::max(state_.resourcesTotal, state_.resourcesDone);
  state_.bytesTotal = std::max(state_.bytesTotal, state_.bytesDone);
  return callback_(state_);
}

std::int64_t FileSize(const std::string& path) {
  platform::File file;
  std::int64_t size = 0;
  if (!file.Open(path, platform::File::Mode::kRead) || !file.Size(&size)) return 0;
  return size;
}

}  // namespace tzk::progress
