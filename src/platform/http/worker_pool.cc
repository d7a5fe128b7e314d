#include "platform/http/worker_pool.h"

#include <algorithm>
#include <utility>

namespace platform::http {

WorkerPool::WorkerPool(Options options) : options_(options) {
  if (options_.minThreads == 0) options_.minThreads = 1;
  if (options_.maxThreads < options_.minThreads) options_.maxThreads = options_.minThreads;
  std::lock_guard lock(mu_);
  for (unsigned i = 0; i < options_.minThreads; ++i) spawnLocked();
  watcher_ = std::thread([this] { watch(); });
}

WorkerPool::~WorkerPool() { Shutdown(); }

void WorkerPool::Shutdown() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  ready_.notify_all();
  waiting_.notify_all();
  if (watcher_.joinable()) {
    std::thread w = std::move(watcher_);
    lock.unlock();
    w.join();
    lock.lock();
  }
  while (!threads_.empty()) {
    std::thread t = std::move(threads_.front());
    threads_.pop_front();
    lock.unlock();
    t.join();
    lock.lock();
  }
  joinFinishedLocked(lock);
}

void WorkerPool::Submit(std::function<void()> task) {
  std::unique_lock lock(mu_);
  if (stopping_) return;
  tasks_.push_back({std::move(task), Clock::now()});
  queued_.store(tasks_.size(), std::memory_order_relaxed);
  bool noneFree = idle_ < tasks_.size();
  // A spinning worker takes the task without being woken; one that stops
  // spinning looks at the queue under the lock before it sleeps.
  bool wake = spinning_.load(std::memory_order_relaxed) < tasks_.size();
  if (!finished_.empty()) joinFinishedLocked(lock);
  lock.unlock();
  if (wake) ready_.notify_one();
  if (noneFree) waiting_.notify_one();
}

std::size_t WorkerPool::ThreadCount() const {
  std::lock_guard lock(mu_);
  return threads_.size();
}

void WorkerPool::spawnLocked() {
  threads_.emplace_back();
  auto self = std::prev(threads_.end());
  *self = std::thread([this, self] { work(self); });
}

void WorkerPool::joinFinishedLocked(std::unique_lock<std::mutex>& lock) {
  std::list<std::thread> done;
  done.swap(finished_);
  lock.unlock();
  for (auto& t : done) t.join();
  lock.lock();
}

void WorkerPool::watch() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (tasks_.empty()) {
      waiting_.wait(lock);
      continue;
    }
    auto waited = Clock::now() - tasks_.front().queuedAt;
    if (waited >= options_.stall) {
      ready_.notify_all();  // in case a sleeping worker missed its call
      // Work is stuck behind busy threads: add one thread per waiting task.
      std::size_t room = options_.maxThreads - threads_.size();
      std::size_t want = tasks_.size() > idle_ ? tasks_.size() - idle_ : 0;
      for (std::size_t i = 0; i < std::min(room, want); ++i) spawnLocked();
      waiting_.wait_for(lock, options_.stall);
    } else {
      waiting_.wait_for(lock, options_.stall - waited);
    }
  }
}

bool WorkerPool::spinForWork() {
  constexpr unsigned kMaxSpinners = 2;
  constexpr auto kSpin = std::chrono::microseconds(50);
  if (spinning_.fetch_add(1) >= kMaxSpinners) {
    spinning_.fetch_sub(1);
    return false;
  }
  auto until = Clock::now() + kSpin;
  bool found = false;
  while (!found && Clock::now() < until) {
    for (int i = 0; i < 64 && !found; ++i) {
      found = queued_.load(std::memory_order_relaxed) > 0;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
  }
  spinning_.fetch_sub(1);
  return found;
}

void WorkerPool::work(std::list<std::thread>::iterator self) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (tasks_.empty() && !stopping_) {
      lock.unlock();
      spinForWork();
      lock.lock();
      if (!tasks_.empty() || stopping_) continue;
      ++idle_;
      bool woke = ready_.wait_for(lock, options_.idleExit,
                                  [this] { return !tasks_.empty() || stopping_; });
      --idle_;
      if (!woke && threads_.size() > options_.minThreads) {
        // Leave: hand our own thread object to the finished list so that a
        // later Submit or Shutdown joins it.
        finished_.splice(finished_.end(), threads_, self);
        return;
      }
      continue;
    }
    if (tasks_.empty()) return;  // stopping and drained
    std::function<void()> task = std::move(tasks_.front().run);
    tasks_.pop_front();
    queued_.store(tasks_.size(), std::memory_order_relaxed);
    lock.unlock();
    // A task that throws must not take the thread, and with it the process, down.
    try {
      task();
    } catch (...) {
    }
    task = nullptr;  // release captures before taking the lock again
    lock.lock();
  }
}

}  // namespace platform::http
