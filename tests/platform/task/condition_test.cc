// The condition that tasks and threads wait on alike.
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "platform/task/condition.h"
#include "platform/task/task.h"

namespace platform::task {
namespace {

using namespace std::chrono_literals;
namespace net = boost::asio;

TEST(Condition, TasksAreWokenOldestFirst) {
  std::mutex mu;
  Condition cond;
  std::vector<int> woken;
  int tickets = 0;
  net::io_context context;
  net::post(context, [&] {
    for (int i = 0; i < 5; ++i)
      Start(context, [&, i] {
        std::unique_lock lock(mu);
        while (tickets == 0) cond.WaitUntil(lock, Clock::now() + 10s);
        --tickets;
        woken.push_back(i);
      });
    // Hand out one ticket at a time from another thread.
    std::thread([&] {
      for (int i = 0; i < 5; ++i) {
        {
          std::lock_guard lock(mu);
          ++tickets;
        }
        cond.NotifyOne();
        std::this_thread::sleep_for(5ms);
      }
    }).detach();
  });
  context.run();
  EXPECT_EQ(woken, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Condition, DeadlinePassesWithoutNotification) {
  std::mutex mu;
  Condition cond;
  bool inTask = true;
  net::io_context context;
  net::post(context, [&] {
    Start(context, [&] {
      std::unique_lock lock(mu);
      inTask = cond.WaitUntil(lock, Clock::now() + 20ms);
      EXPECT_TRUE(lock.owns_lock());
    });
  });
  context.run();
  EXPECT_FALSE(inTask);
  std::unique_lock lock(mu);
  EXPECT_FALSE(cond.WaitUntil(lock, Clock::now() + 20ms));
}

TEST(Condition, NotifyAllWakesTasksAndThreads) {
  std::mutex mu;
  Condition cond;
  bool ready = false;
  std::atomic<int> done = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i)
    threads.emplace_back([&] {
      std::unique_lock lock(mu);
      while (!ready) cond.Wait(lock);
      ++done;
    });
  net::io_context context;
  net::post(context, [&] {
    for (int i = 0; i < 3; ++i)
      Start(context, [&] {
        std::unique_lock lock(mu);
        while (!ready) cond.Wait(lock);
        ++done;
      });
    std::thread([&] {
      std::this_thread::sleep_for(20ms);
      {
        std::lock_guard lock(mu);
        ready = true;
      }
      cond.NotifyAll();
    }).detach();
  });
  context.run();
  for (auto& t : threads) t.join();
  EXPECT_EQ(done, 6);
}

}  // namespace
}  // namespace platform::task
