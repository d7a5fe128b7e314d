#include "platform/http/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

namespace platform::http {
namespace {

TEST(WorkerPool, GrowsWhileAllThreadsAreBlockedAndShrinksAfter) {
  WorkerPool pool({.minThreads = 2, .maxThreads = 16, .idleExit = std::chrono::milliseconds(100)});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::latch started(6);
  for (int i = 0; i < 6; ++i)
    pool.Submit([&] {
      started.count_down();
      released.wait();
    });
  // All six run at once although only two threads were there at first.
  started.wait();
  EXPECT_GE(pool.ThreadCount(), 6u);
  release.set_value();

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (pool.ThreadCount() > 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(pool.ThreadCount(), 2u);
}

TEST(WorkerPool, ShutdownFinishesQueuedWorkAndSurvivesThrowingTasks) {
  std::atomic<int> done = 0;
  {
    WorkerPool pool({.minThreads = 1, .maxThreads = 1, .idleExit = std::chrono::milliseconds(1000)});
    pool.Submit([] { throw std::runtime_error("boom"); });
    for (int i = 0; i < 50; ++i) pool.Submit([&] { ++done; });
  }
  EXPECT_EQ(done.load(), 50);
}

}  // namespace
}  // namespace platform::http
