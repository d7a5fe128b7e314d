// A task's own record, shared by task.cc and wait.cc: its fiber, the loop it
// returns to, and the wake of its current suspension.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/context/fiber.hpp>

namespace platform::task::detail {

class Task;

struct WakeState {
  WakeState(std::shared_ptr<Task> t, boost::asio::io_context& context)
      : task(std::move(t)), work(context.get_executor()) {}

  std::shared_ptr<Task> task;
  // A suspended task is work its context still has to do: run() must not
  // return while it waits.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
  std::atomic<bool> fired = false;
  unsigned reason = 0;  // written by the first waker, read once resumed
};

class Task : public std::enable_shared_from_this<Task> {
 public:
  Task(boost::asio::io_context& context, std::function<void()> fn);
  ~Task();
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;

  // On the context's thread: runs the task until it suspends or ends.
  void Resume();
  // Inside the task: back to the loop until Resume.
  void Suspend();
  // A task whose function has returned waits, its fiber and stack ready,
  // for the next function started on its thread: Restart runs that one.
  void Restart(boost::asio::io_context& context, std::function<void()> fn);
  // Ends a waiting task's fiber, unwinding its stack.
  void Finish();

  boost::asio::io_context& Context() { return *context_; }
  std::shared_ptr<WakeState> armed;  // the wake of the next or current suspension

  static Task* Current();

 private:
  boost::context::fiber enter(boost::context::fiber&& loop);
  // Keeps the task for the thread's next start, and waits for it; false
  // when the thread keeps enough already.
  bool park();
  void switchToLoop(bool ending);

  boost::asio::io_context* context_;
  std::function<void()> fn_;
  boost::context::fiber fiber_;  // the task, while it is not running
  boost::context::fiber loop_;   // the loop, while the task runs
  void* stackBottom_ = nullptr;
  std::size_t stackSize_ = 0;
  // Sanitizer bookkeeping: the loop's stack as the address sanitizer saw it,
  // and the thread sanitizer's fiber handles.
  const void* loopBottom_ = nullptr;
  std::size_t loopSize_ = 0;
  void* fakeStack_ = nullptr;
  void* tsanFiber_ = nullptr;
  void* tsanLoop_ = nullptr;
};

std::shared_ptr<Task> TakeParked();

}  // namespace platform::task::detail
