#include "extract/pool.h"

#include <tzk/platform/cancel.h>

#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/error_from.h"
#include "common/progress.h"
#include "extract/writer.h"
#include "format/names.h"
#include "platform/pool.h"

namespace tzk::extract {

namespace {

// Consecutive resources of one directory go to one worker together, up to this many: the
// workers then write in different directories, and do not wait for one another on the lock each
// file's directory takes as the file is put in it.
constexpr std::size_t kBatch = 128;
// Batches on their way, a worker: enough that none waits for the next while one is told of.
constexpr std::size_t kBatchesPerWorker = 2;

// One resource of the list between its checks and the moment it is told of.
struct Pending {
  const Entry* entry = nullptr;
  std::optional<Error> refused;  // what the checks found; nothing was written
  std::string destination;
  std::string fileKey;               // the destination, as a file system that ignores case
  std::vector<std::string> dirKeys;  // the directories made for it, the same way
  std::optional<Error> overwrites;   // told before its result
  bool first = false;                // no resource before it was written to its file
  bool batched = false;              // in the batch not yet sent
  bool sent = false;                 // to the pool, as `ticket`
  std::size_t ticket = 0;
  bool skipped = false;  // cancelling had been asked for when a worker came to it
  Result<void> done;     // the writer's
};

// The files and directories of the resources on their way, each counted as often as it is.
class InFlight {
 public:
  bool Clashes(const Pending& next) const {
    if (files_.count(next.fileKey) != 0 || dirs_.count(next.fileKey) != 0) return true;
    for (const std::string& dir : next.dirKeys) {
      if (files_.count(dir) != 0) return true;
    }
    return false;
  }
  void Add(const Pending& sent) {
    ++files_[sent.fileKey];
    for (const std::string& dir : sent.dirKeys) ++dirs_[dir];
  }
  void Remove(const Pending& done) {
    Drop(files_, done.fileKey);
    for (const std::string& dir : done.dirKeys) Drop(dirs_, dir);
  }

 private:
  using Counts = std::unordered_map<std::string, int>;
  static void Drop(Counts& counts, const std::string& key) {
    const auto at = counts.find(key);
    if (at != counts.end() && --at->second == 0) counts.erase(at);
  }
  Counts files_;
  Counts dirs_;
};

class PoolRun {
 public:
  PoolRun(Source& source, const Settings& settings, int jobs)
      : source_(source), settings_(settings), progress_(settings.progress), pool_(jobs) {
    const int writers = pool_.workers() > 0 ? pool_.workers() : 1;
    for (int i = 0; i < writers; ++i) {
      writers_.push_back(std::make_unique<Writer>(source, settings, leftovers_, true));
    }
    ahead_ = kBatch * kBatchesPerWorker * static_cast<std::size_t>(writers);
  }

  Result<ExtractResult> Go(const std::vector<const Entry*>& entries);

 private:
  void Plan(Pending& next);
  void Add(Pending& next);
  void SendBatch();
  bool HandOver();
  Error Stop();

  Source& source_;
  const Settings& settings_;
  progress::Tracker progress_;
  SharedLeftovers leftovers_;
  std::vector<std::unique_ptr<Writer>> writers_;
  WrittenFiles written_;
  InFlight inFlight_;
  std::deque<Pending> pending_;
  std::vector<Pending*> batch_;  // the resources of one directory, to be sent together
  std::string batchDir_;
  std::size_t ahead_ = 0;
  ExtractResult result_;
  // Last, so that it is destroyed first: its workers are joined before what they use goes.
  platform::WorkPool pool_;
};

Result<ExtractResult> PoolRun::Go(const std::vector<const Entry*>& entries) {
  if (progress_.enabled()) {
    std::int64_t bytes = 0;
    for (const Entry* entry : entries) bytes += entry->size;
    progress_.SetTotals(static_cast<int>(entries.size()), bytes);
  }
  written_.OnlyShared(settings_, entries);
  for (const Entry* entry : entries) {
    // Cancelled: nothing more is sent, and the next one told of ends the run.
    if (platform::CancelRequested()) {
      if (pending_.empty()) return Stop();
      break;
    }
    Pending& next = pending_.emplace_back();
    next.entry = entry;
    Plan(next);
    if (!next.refused) {
      // A later resource of the same file waits for the earlier one to be told of.
      if (inFlight_.Clashes(next)) SendBatch();
      while (inFlight_.Clashes(next)) {
        if (!HandOver()) return Stop();
      }
      Add(next);
    }
    while (pending_.size() > ahead_) {
      if (!HandOver()) return Stop();
    }
  }
  SendBatch();
  while (!pending_.empty()) {
    if (!HandOver()) return Stop();
  }
  return result_;
}

// The checks, the destination and the keys of `next`.
void PoolRun::Plan(Pending& next) {
  const Entry& entry = *next.entry;
  Result<void> checked = Check(entry, source_, settings_);
  if (!checked) {
    next.refused = checked.error();
    return;
  }
  next.destination = DestinationOf(settings_, entry);
  next.fileKey = names::FoldedForCase(next.destination);
  if (settings_.fileName || settings_.flat) return;
  const std::vector<std::string_view> components = names::Components(entry.name);
  std::string below;
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    if (i > 0) below += '/';
    below.append(components[i]);
    next.dirKeys.push_back(names::FoldedForCase(names::JoinBelow(settings_.destination, below)));
  }
}

// Adds `next` to the batch, which goes to the pool first when `next` lies in another directory
// or the batch is full.
void PoolRun::Add(Pending& next) {
  // Only how the work is shared depends on it: any separator will do.
  const std::size_t slash = next.destination.find_last_of("/\\");
  const std::string_view dir = std::string_view(next.destination).substr(0, slash + 1);
  if (!batch_.empty() && (batch_.size() >= kBatch || dir != batchDir_)) SendBatch();
  if (batch_.empty()) batchDir_ = std::string(dir);
  // Every resource of the same file before it has been told of: what it finds is what one
  // thread would find.
  if (!settings_.keep) next.overwrites = written_.Overwrites(*next.entry, next.destination);
  next.first = !written_.Near(*next.entry, next.destination);
  inFlight_.Add(next);
  next.batched = true;
  batch_.push_back(&next);  // a deque keeps its elements where they are
}

void PoolRun::SendBatch() {
  if (batch_.empty()) return;
  const std::size_t ticket = pool_.Submit([this, batch = batch_](int worker) {
    for (Pending* task : batch) {
      const Entry& entry = *task->entry;
      if (platform::CancelRequested()) {
        task->skipped = true;
        task->done =
            MakeError(ErrorCode::kCancelled, Subject::kPackage, source_.path, entry.name.str());
        continue;
      }
      const std::int64_t end = std::int64_t{entry.offset} + entry.size;
      // Nothing is thrown out of a worker: memory that cannot be had fails this resource, as it
      // does on one thread.
      try {
        task->done = writers_[static_cast<std::size_t>(worker)]->Write(entry, task->destination,
                                                                       end, task->first);
      } catch (const std::bad_alloc&) {
        task->done = NoMemory(Subject::kPackage, source_.path, entry.name.view());
      }
    }
  });
  for (Pending* task : batch_) {
    task->batched = false;
    task->sent = true;
    task->ticket = ticket;
  }
  batch_.clear();
}

// Tells of the oldest resource on its way once its writer is done with it. False when the run
// is to stop: cancelling asked for, or progress saying so.
bool PoolRun::HandOver() {
  Pending& next = pending_.front();
  if (next.batched) SendBatch();
  if (next.sent) {
    pool_.Wait(next.ticket);
    inFlight_.Remove(next);
  }
  // One thread would not have started a resource once cancelling was asked for, but tells of
  // the one whose copy it cut short.
  const bool cutShort = next.sent && !next.skipped && !next.done;
  const bool cancelled = platform::CancelRequested();
  if (cancelled && !cutShort) return false;
  const Entry& entry = *next.entry;
  if (settings_.starting) settings_.starting(entry);
  if (next.overwrites && settings_.warning) settings_.warning(*next.overwrites);
  std::optional<Error> failure = next.refused;
  if (!failure && !next.done) failure = next.done.error();
  if (failure && IsKept(settings_, *failure)) {
    ++result_.kept;
    // Something stands there: a later resource of the same file finds it, as on one thread.
    written_.Record(entry, next.destination);
  } else if (failure) {
    ++result_.failed;
    if (settings_.warning) settings_.warning(*failure);
  } else {
    ++result_.extracted;
    written_.Record(entry, next.destination);
  }
  pending_.pop_front();
  return progress_.Done(entry.size) && !cancelled;
}

// What a stop leaves: nothing more starts, and what runs ends whole or rolled back.
Error PoolRun::Stop() {
  pool_.DropQueued();
  pool_.WaitAll();
  return MakeError(ErrorCode::kCancelled, Subject::kPackage, source_.path);
}

}  // namespace

Result<ExtractResult> EachOnPool(Source& source, const std::vector<const Entry*>& entries,
                                 const Settings& settings, int jobs) {
  PoolRun run(source, settings, jobs);
  return run.Go(entries);
}

}  // namespace tzk::extract
