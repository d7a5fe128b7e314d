// Tasks on one thread: a wait suspends the task and the thread serves the
// others; outside a task the same calls block the thread.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "platform/task/task.h"
#include "platform/task/wait.h"

namespace platform::task {
namespace {

using namespace std::chrono_literals;
namespace net = boost::asio;

// Runs `body` as a task on a context of its own, with one thread, until
// every task it started has ended.
void runTasks(const std::function<void(net::io_context&)>& body) {
  net::io_context context;
  net::post(context, [&] { body(context); });
  context.run();
}

struct Pipe {
  int read = -1, write = -1;
  Pipe() { EXPECT_EQ(::pipe(&read), 0); }
  ~Pipe() {
    ::close(read);
    ::close(write);
  }
};

TEST(Task, SleepingTasksShareOneThread) {
  std::vector<std::string> order;
  auto started = Clock::now();
  runTasks([&](net::io_context& context) {
    for (int i = 0; i < 100; ++i)
      Start(context, [&order, i] {
        EXPECT_TRUE(InTask());
        SleepUntil(Clock::now() + 50ms);
        if (i == 0) order.push_back("slept");
      });
    order.push_back("all started");
  });
  // A hundred sleeps of 50 ms on one thread: they overlap.
  EXPECT_LT(Clock::now() - started, 2s);
  EXPECT_EQ(order, (std::vector<std::string>{"all started", "slept"}));
  EXPECT_FALSE(InTask());
}

// A task that ended is kept for the thread's next start: the next one must
// see its own context, and a task that is waiting is never taken for another.
TEST(Task, TasksKeptForTheNextStartRunEachFunctionOnItsOwn) {
  net::io_context first;
  net::io_context second;
  const char* ended = nullptr;
  Start(first, [&] {
    char mark;
    ended = &mark;
    EXPECT_EQ(&CurrentContext(), &first);
  });
  ASSERT_NE(ended, nullptr);

  const char* again = nullptr;
  Start(second, [&] {
    char mark;
    again = &mark;
    EXPECT_TRUE(InTask());
    EXPECT_EQ(&CurrentContext(), &second);
  });
  // The same stack, taken again (a few frames deeper); another would be
  // at least a stack's size away.
  const auto apart = [](const char* a, const char* b) { return a > b ? a - b : b - a; };
  EXPECT_LT(apart(again, ended), 4096);
  EXPECT_FALSE(InTask());

  // One that waits keeps its stack; others started meanwhile get others.
  std::vector<std::string> order;
  std::optional<Waker> wake;
  const char* waiting = nullptr;
  Start(first, [&] {
    char mark;
    waiting = &mark;
    wake.emplace(Arm());
    Suspend();
    order.push_back("woken");
  });
  const char* meanwhile = nullptr;
  Start(first, [&] {
    char mark;
    meanwhile = &mark;
    order.push_back("meanwhile");
  });
  EXPECT_GT(apart(meanwhile, waiting), 4096);
  (*wake)();
  first.run();
  EXPECT_EQ(order, (std::vector<std::string>{"meanwhile", "woken"}));
}

TEST(Task, WaitFdResumesWhenAnotherThreadWrites) {
  Pipe pipe;
  unsigned ready = 0;
  bool otherRan = false;
  std::thread writer;
  runTasks([&](net::io_context& context) {
    Start(context, [&] { ready = WaitFd(pipe.read, kReadable, Clock::now() + 10s); });
    // The waiting task left the thread free.
    Start(context, [&] { otherRan = true; });
    writer = std::thread([&] { EXPECT_EQ(::write(pipe.write, "x", 1), 1); });
  });
  writer.join();
  EXPECT_TRUE(otherRan);
  EXPECT_EQ(ready, kReadable);
}

TEST(Task, WaitFdTimesOutInAndOutOfATask) {
  Pipe pipe;
  unsigned inTask = 0;
  runTasks([&](net::io_context& context) {
    Start(context, [&] { inTask = WaitFd(pipe.read, kReadable, Clock::now() + 20ms); });
  });
  EXPECT_EQ(inTask, kTimedOut);
  EXPECT_EQ(WaitFd(pipe.read, kReadable, Clock::now() + 20ms), kTimedOut);
  // Writable at once, without suspending.
  EXPECT_EQ(WaitFd(pipe.write, kWritable, std::nullopt), kWritable);
}

TEST(Task, AWakeBeforeSuspendIsNotLostAndOnlyTheFirstCounts) {
  unsigned reason = 0;
  runTasks([&](net::io_context& context) {
    Start(context, [&] {
      Waker wake = Arm();
      std::thread([wake] {
        wake(7);
        wake(9);
      }).join();
      reason = Suspend();
    });
  });
  EXPECT_EQ(reason, 7u);
}

TEST(Task, DeepRecursionFitsTheDefaultStack) {
  // About 32 KiB of frames: what a deep render uses, with room to spare.
  std::function<int(int)> deep = [&](int n) {
    volatile char frame[256];
    frame[0] = static_cast<char>(n);
    return n == 0 ? frame[0] : deep(n - 1) + 1;
  };
  int depth = 0;
  runTasks([&](net::io_context& context) { Start(context, [&] { depth = deep(128); }); });
  EXPECT_EQ(depth, 128);
}

}  // namespace
}  // namespace platform::task
