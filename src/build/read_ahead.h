// A build's reading ahead: the files of the walk opened, and the small ones read, on a pool of
// threads (platform/pool.h), while the one writer takes them in the order of the walk.
//
// What a worker meets is kept as the Error the writer would have made of it, and the writer
// decides in the same order as on one thread what to make of it, so that the package and
// everything told are the same whatever the number of threads. The memory read ahead is bounded:
// at most kAheadPerWorker files a worker wait for the writer, each up to the size of a gathered
// file; a larger one waits opened only, and the writer copies it.
//
// The files go to the workers kBatch consecutive ones at a time: a file takes a worker a few
// microseconds, about what waking a thread and putting it back to sleep costs, so that one task
// and one wait per file spent more time switching threads than reading. At least two batches may
// wait, so that the walk fills the next while the writer takes the one before.
#pragma once

#include <tzk/error.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "build/tree_walk.h"
#include "platform/fs.h"
#include "platform/pool.h"

namespace tzk::build {

// One thing of the walk, in its place: something left out, or a file opened ahead.
struct AheadItem {
  std::optional<Error> leftOut;             // the walk's, told of when the writer comes to it
  std::optional<walk::Exclusion> excluded;  // the same
  std::string relDir;
  std::string name;
  std::string fullPath;
  walk::Place place;  // where it is opened
  // What the worker found: the open failed (the file is left out), its identity or size could
  // not be learnt (the build fails), or reading it, or closing it after, did.
  std::optional<Error> openError;
  std::optional<Error> statError;
  std::optional<Error> readError;
  std::optional<Error> closeError;
  platform::File file;  // open until the writer copies it, unless its bytes are in `data`
  platform::FileId id;
  std::int64_t size = 0;
  bool read = false;  // `data` holds its bytes, and the file is closed
  std::string data;
  bool submitted = false;  // its batch is queued on the pool, as `ticket`
  std::size_t ticket = 0;
};

class ReadAhead {
 public:
  static constexpr std::size_t kAheadPerWorker = 16;
  static constexpr std::size_t kBatch = 16;

  // Files up to `gathered` bytes are read whole; `excluded` (the package and the one it
  // replaces) are opened, never read. Both outlive this.
  ReadAhead(int jobs, std::int64_t gathered, const std::vector<platform::FileId>& excluded);

  void LeftOut(const Error& why);
  void Excluded(const walk::Exclusion& what);
  void File(const std::string& relDir, const std::string& name, const std::string& fullPath,
            const walk::Place& place);
  // Whether as many files wait as may.
  bool Full() const { return files_ >= limit_; }
  bool Empty() const { return items_.empty(); }
  // The oldest thing, its worker done with it; then Pop.
  AheadItem& Front();
  void Pop();

 private:
  void Open(AheadItem& item) const;
  // Queues the files met since the last batch as one task.
  void SubmitPending();

  const std::int64_t gathered_;
  const std::vector<platform::FileId>& excluded_;
  std::deque<AheadItem> items_;
  std::vector<AheadItem*> pending_;  // files of items_ not queued yet, in order
  std::size_t files_ = 0;            // of items_
  std::size_t limit_ = 0;
  // Last, so that it is destroyed first: its workers are joined before the items go.
  platform::WorkPool pool_;
};

}  // namespace tzk::build
