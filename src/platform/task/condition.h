// A condition variable that tasks and plain threads can wait on alike, for
// state that requests on several lanes share (a list's next run, a page being
// rendered, the pool's free connections). A task suspends; a thread blocks.
// Waiters are woken oldest first.
#pragma once

#include <chrono>
#include <list>
#include <mutex>

#include "platform/task/wait.h"

namespace platform::task {

class Condition {
 public:
  Condition() = default;
  Condition(const Condition&) = delete;
  Condition& operator=(const Condition&) = delete;

  // Releases the lock while waiting and holds it again on return, as
  // std::condition_variable does. Returns false when the deadline passed
  // without a notification. Callers check their state again either way.
  bool WaitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point deadline);
  void Wait(std::unique_lock<std::mutex>& lock);

  // Either may be called with or without the waiters' lock held.
  void NotifyOne();
  void NotifyAll();

 private:
  struct Waiter;
  bool wait(std::unique_lock<std::mutex>& lock, const Clock::time_point* deadline);
  static void wake(Waiter& waiter);

  std::mutex mu_;  // the list and each waiter's flag
  std::list<Waiter*> waiters_;
};

}  // namespace platform::task
