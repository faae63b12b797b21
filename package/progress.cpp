/*
 * Measures a directory tree in files and bytes, and reports finished work against such totals
 * through a callback. CountTree walks the tree and opens each file it counts to learn its size,
 * while a Reporter adds to its running state at each Done and hands that state to the callback.
 */
#include "package/progress.h"

#include <algorithm>
#include <vector>

#include "platform/fs.h"

namespace tzk::progress {

namespace {

void CountDirectory(const std::string& dir, std::vector<platform::FileId>* openDirs, int* files,
                    std::int64_t* bytes) {
  std::vector<platform::DirEntry> listing;
  if (!platform::ListDirectory(dir, &listing)) return;
  for (const platform::DirEntry& entry : listing) {
    const std::string path = dir + "/" + entry.name;
    if (entry.kind == platform::EntryKind::kDirectory) {
      platform::FileId id;
      if (!platform::GetFileId(path, &id)) continue;
      // A link back up the path would never end; the build skips it too.
      if (std::find(openDirs->begin(), openDirs->end(), id) != openDirs->end()) continue;
      // The list holds just the directories on the way down to this one, so a directory reached by
      // two separate ways is counted twice, and only a loop is cut.
      openDirs->push_back(id);
      CountDirectory(path, openDirs, files, bytes);
      openDirs->pop_back();
    } else if (entry.kind == platform::EntryKind::kFile) {
      ++*files;
      *bytes += FileSize(path);
    }
  }
}

}  // namespace

void Reporter::SetTotals(int resources, std::int64_t bytes) {
  state_.resourcesTotal = resources;
  state_.bytesTotal = bytes;
}

void Reporter::Done(std::int64_t bytes) {
  if (!callback_) return;
  ++state_.resourcesDone;
  state_.bytesDone += bytes;
  // A tree that grew while it was packed must not show more done than expected.
  state_.resourcesTotal = std::max(state_.resourcesTotal, state_.resourcesDone);
  // With totals of 3 files and 100 bytes, a fourth call that brings the bytes to 120 reports 4 of
  // 4 and 120 of 120.
  state_.bytesTotal = std::max(state_.bytesTotal, state_.bytesDone);
  callback_(state_);
}

void CountTree(const std::string& root, int* files, std::int64_t* bytes) {
  *files = 0;
  *bytes = 0;
  std::vector<platform::FileId> openDirs;
  platform::FileId rootId;
  if (platform::GetFileId(root, &rootId)) openDirs.push_back(rootId);
  CountDirectory(root + "/", &openDirs, files, bytes);
}

std::int64_t FileSize(const std::string& path) {
  platform::File file;
  std::int64_t size = 0;
  // A file that cannot be opened or sized adds 0 bytes, though CountDirectory still counts it as a
  // file.
  if (!file.Open(path, platform::File::Mode::kRead) || !file.Size(&size)) return 0;
  return size;
}

}  // namespace tzk::progress
