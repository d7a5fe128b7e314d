#include "platform/task/condition.h"

#include <condition_variable>
#include <optional>

#include <boost/asio/steady_timer.hpp>

#include "platform/task/task.h"
#include "platform/task/task_state.h"

namespace platform::task {

struct Condition::Waiter {
  std::optional<Waker> task;                  // a task's, or
  std::condition_variable* thread = nullptr;  // a thread's, waiting on mu_
  bool notified = false;
};

void Condition::wake(Waiter& waiter) {
  waiter.notified = true;
  if (waiter.task)
    (*waiter.task)();
  else
    waiter.thread->notify_one();
}

bool Condition::wait(std::unique_lock<std::mutex>& lock, const Clock::time_point* deadline) {
  Waiter self;
  std::unique_lock inner(mu_);
  auto at = waiters_.insert(waiters_.end(), &self);
  if (InTask()) {
    Waker waker = Arm();
    self.task = waker;
    inner.unlock();
    lock.unlock();
    std::optional<boost::asio::steady_timer> timer;
    if (deadline != nullptr) {
      timer.emplace(CurrentContext(), *deadline);
      timer->async_wait([waker](boost::system::error_code ec) {
        if (!ec) waker();
      });
    }
    Suspend();
    lock.lock();
    inner.lock();
  } else {
    std::condition_variable cv;
    self.thread = &cv;
    lock.unlock();
    if (deadline != nullptr)
      cv.wait_until(inner, *deadline, [&] { return self.notified; });
    else
      cv.wait(inner, [&] { return self.notified; });
    // The outer lock comes first everywhere else, so take it again without the inner one.
    inner.unlock();
    lock.lock();
    inner.lock();
  }
  if (!self.notified) waiters_.erase(at);
  return self.notified;
}

bool Condition::WaitUntil(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
  return wait(lock, &deadline);
}

void Condition::Wait(std::unique_lock<std::mutex>& lock) { wait(lock, nullptr); }

void Condition::NotifyOne() {
  std::lock_guard inner(mu_);
  if (waiters_.empty()) return;
  Waiter* first = waiters_.front();
  waiters_.pop_front();
  wake(*first);
}

void Condition::NotifyAll() {
  std::lock_guard inner(mu_);
  for (Waiter* w : waiters_) wake(*w);
  waiters_.clear();
}

}  // namespace platform::task
