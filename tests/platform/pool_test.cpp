// The work pool: tasks run on its workers, results are taken in the order queued whatever order
// they end in, dropped tasks never run, and every worker is joined on the way out.
#include "platform/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tzk::platform {
namespace {

// A gate tasks wait at until the test opens it; the test can wait for tasks to reach it.
class Gate {
 public:
  void Open() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> hold(lock_);
    ++arrived_;
    opened_.notify_all();
    opened_.wait(hold, [&] { return open_; });
  }
  // Until at least one task waits at the gate (or has passed it).
  void WaitForOne() {
    std::unique_lock<std::mutex> hold(lock_);
    opened_.wait(hold, [&] { return arrived_ > 0; });
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
  int arrived_ = 0;
};

TEST(PoolTest, ResultsAreTakenInTheOrderQueuedWhateverOrderTheyEndIn) {
  for (const int threads : {0, 1, 4}) {
    SCOPED_TRACE(threads);
    WorkPool pool(threads);
    EXPECT_EQ(pool.workers(), threads);
    constexpr int kTasks = 200;
    std::vector<int> results(kTasks, -1);
    std::vector<int> workerOf(kTasks, -1);
    for (int i = 0; i < kTasks; ++i) {
      const std::size_t ticket = pool.Submit([&, i](int worker) {
        // The early tasks take longest, so that later ones end first.
        if (i < 8) std::this_thread::sleep_for(std::chrono::milliseconds(8 - i));
        results[static_cast<std::size_t>(i)] = i * i;
        workerOf[static_cast<std::size_t>(i)] = worker;
      });
      EXPECT_EQ(ticket, static_cast<std::size_t>(i));
    }
    for (int i = 0; i < kTasks; ++i) {
      ASSERT_TRUE(pool.Wait(static_cast<std::size_t>(i)));
      EXPECT_EQ(results[static_cast<std::size_t>(i)], i * i);
      EXPECT_GE(workerOf[static_cast<std::size_t>(i)], 0);
      EXPECT_LT(workerOf[static_cast<std::size_t>(i)], std::max(threads, 1));
    }
  }
}

TEST(PoolTest, AFailureStopsNewWorkAndWhatRunsEnds) {
  WorkPool pool(2);
  Gate gate;
  std::atomic<int> ran{0};
  std::atomic<bool> failed{false};
  std::vector<std::size_t> tickets;
  // The first task fails at once; every other waits at the gate, so that no more than the
  // workers' number of the queued ones have started when the failure is seen. Tasks start in the
  // order queued: once one waits at the gate, the second task has started.
  tickets.push_back(pool.Submit([&](int) {
    failed = true;
    ++ran;
  }));
  for (int i = 0; i < 21; ++i) {
    tickets.push_back(pool.Submit([&](int) {
      gate.Pass();
      ++ran;
    }));
  }
  ASSERT_TRUE(pool.Wait(tickets[0]));
  ASSERT_TRUE(failed);
  gate.WaitForOne();
  pool.DropQueued();
  gate.Open();
  pool.WaitAll();
  // What had started ended; what had not never runs, and waiting for it says so.
  EXPECT_TRUE(pool.Wait(tickets[1]));
  int dropped = 0;
  for (std::size_t i = 1; i < tickets.size(); ++i) dropped += pool.Wait(tickets[i]) ? 0 : 1;
  EXPECT_EQ(ran + dropped, 22);
  EXPECT_GE(dropped, 19);
  pool.Submit([&](int) { ++ran; });  // the pool still takes work
  pool.WaitAll();
  EXPECT_EQ(ran + dropped, 23);
}

TEST(PoolTest, DestroyingThePoolDropsWhatWaitsAndJoinsWhatRuns) {
  std::atomic<int> ran{0};
  std::atomic<bool> finished{false};
  Gate started;
  {
    WorkPool pool(1);
    pool.Submit([&](int) {
      started.Open();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      finished = true;
      ++ran;
    });
    for (int i = 0; i < 10; ++i) pool.Submit([&](int) { ++ran; });
    started.Pass();
  }
  // The task running was waited for, not cut off, and what waited was dropped.
  EXPECT_TRUE(finished);
  EXPECT_EQ(ran, 1);
}

TEST(PoolTest, JobsForTakesTheCoresUpToEightWhenNotGiven) {
  EXPECT_EQ(JobsFor(1), 1);
  EXPECT_EQ(JobsFor(12), 12);
  const int cores = JobsFor(0);
  EXPECT_GE(cores, 1);
  EXPECT_LE(cores, kMostJobs);
  EXPECT_EQ(JobsFor(-3), cores);
}

}  // namespace
}  // namespace tzk::platform
