// A small, fixed set of worker threads that run tasks in the order they are queued, and tell
// the thread that queued them when each one is done, so that it can take their results in that
// same order whatever order they finish in.
//
// The threads start with the pool and are joined when it is destroyed, on every path; none is
// ever detached. A thread that fails to start leaves the pool with fewer; with none at all, a
// task runs on the queuing thread, inside Submit. Nothing here looks at cancelling: a task that
// should not start once cancelling is asked for checks for itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tzk::platform {

// The number of threads that `jobs` asks for: itself when positive, else the number of cores
// this process may run on (on Linux, its affinity mask), at most kMostJobs; never less than 1.
constexpr int kMostJobs = 8;
int JobsFor(int jobs);

class WorkPool {
 public:
  // A task gets the number of the worker that runs it, 0 to workers() - 1 (0 when it runs on the
  // queuing thread), for what each worker keeps of its own.
  using Task = std::function<void(int worker)>;

  // Starts up to `threads` workers.
  explicit WorkPool(int threads);
  // Drops what is queued, waits for the tasks running to end, and joins every worker.
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // The workers that started; 0 when tasks run inside Submit.
  int workers() const { return static_cast<int>(threads_.size()); }

  // Queues `task`, and returns its ticket: 0 for the first, then 1, 2, and so on.
  std::size_t Submit(Task task);
  // Waits until the task of `ticket` has run or been dropped: true when it ran. Its effects are
  // visible to the caller once this returns.
  bool Wait(std::size_t ticket);
  // Drops every task queued that has not started: it never runs. The ones running go on.
  void DropQueued();
  // Waits until no task runs or waits.
  void WaitAll();

 private:
  enum class State : unsigned char { kQueued, kRan, kDropped };
  void Work(int worker);
  void Settle(std::size_t ticket, State state);

  std::mutex lock_;
  std::condition_variable wake_;  // for the workers: a task queued, or stopping
  std::condition_variable done_;  // for the waiters: a task settled
  std::deque<std::pair<std::size_t, Task>> queue_;
  std::vector<State> states_;  // by ticket
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace tzk::platform
