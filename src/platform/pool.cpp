#include "platform/pool.h"

#include <algorithm>
#include <system_error>
#include <utility>

#ifdef __linux__
#include <sched.h>
#endif

namespace tzk::platform {

namespace {

// The cores this process may run on: on Linux those of its affinity mask (taskset, a
// container's share), elsewhere all the system has; 0 when unknown.
unsigned UsableCores() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::thread::hardware_concurrency();
}

}  // namespace

int JobsFor(int jobs) {
  if (jobs > 0) return jobs;
  const unsigned cores = UsableCores();
  if (cores == 0) return 1;
  return static_cast<int>(std::min<unsigned>(cores, kMostJobs));
}

WorkPool::WorkPool(int threads) {
  threads_.reserve(static_cast<std::size_t>(std::max(threads, 0)));
  for (int i = 0; i < threads; ++i) {
    // std::thread reports a thread it could not start with an exception, the one place this
    // code base meets one: the pool goes on with the workers it has.
    try {
      threads_.emplace_back([this, i] { Work(i); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

WorkPool::~WorkPool() {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  DropQueued();
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::size_t WorkPool::Submit(Task task) {
  std::unique_lock<std::mutex> hold(lock_);
  const std::size_t ticket = states_.size();
  states_.push_back(State::kQueued);
  if (threads_.empty()) {
    hold.unlock();
    task(0);
    Settle(ticket, State::kRan);
    return ticket;
  }
  queue_.emplace_back(ticket, std::move(task));
  hold.unlock();
  wake_.notify_one();
  return ticket;
}

bool WorkPool::Wait(std::size_t ticket) {
  std::unique_lock<std::mutex> hold(lock_);
  done_.wait(hold, [&] { return ticket >= states_.size() || states_[ticket] != State::kQueued; });
  return ticket < states_.size() && states_[ticket] == State::kRan;
}

void WorkPool::DropQueued() {
  std::deque<std::pair<std::size_t, Task>> dropped;
  {
    const std::lock_guard<std::mutex> hold(lock_);
    dropped.swap(queue_);
    for (const auto& queued : dropped) states_[queued.first] = State::kDropped;
  }
  done_.notify_all();
  // The tasks, and what they hold, are destroyed here, outside the lock.
}

void WorkPool::WaitAll() {
  std::unique_lock<std::mutex> hold(lock_);
  done_.wait(hold, [&] { return queue_.empty() && running_ == 0; });
}

void WorkPool::Settle(std::size_t ticket, State state) {
  {
    const std::lock_guard<std::mutex> hold(lock_);
    states_[ticket] = state;
  }
  done_.notify_all();
}

void WorkPool::Work(int worker) {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    wake_.wait(hold, [&] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left to run
    std::pair<std::size_t, Task> next = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    hold.unlock();
    next.second(worker);
    next.second = nullptr;  // what the task holds goes before it counts as done
    hold.lock();
    --running_;
    states_[next.first] = State::kRan;
    done_.notify_all();
  }
}

}  // namespace tzk::platform
