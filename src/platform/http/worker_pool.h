// Threads that run request handlers away from the I/O threads. Handlers may
// block for a long time (a slow wiki sign-in), so when work has waited a
// few milliseconds with every thread busy, the pool grows, up to a high cap;
// the extra threads leave again after idling for a while. Short bursts of
// quick handlers do not grow it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace platform::http {

class WorkerPool {
 public:
  struct Options {
    unsigned minThreads = 4;
    unsigned maxThreads = 256;
    std::chrono::milliseconds idleExit{30000};  // extras above minThreads leave after this
    std::chrono::milliseconds stall{5};         // queued this long with no thread free: grow
  };

  explicit WorkerPool(Options options);
  ~WorkerPool();  // Shutdown

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Submit(std::function<void()> task);

  // Finishes the queued work, then joins every thread; later Submits are dropped.
  void Shutdown();

  // Worker threads alive now, for tests and benchmarks.
  std::size_t ThreadCount() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Task {
    std::function<void()> run;
    Clock::time_point queuedAt;
  };

  void work(std::list<std::thread>::iterator self);
  bool spinForWork();
  void watch();
  void spawnLocked();
  void joinFinishedLocked(std::unique_lock<std::mutex>& lock);

  Options options_;
  mutable std::mutex mu_;
  std::condition_variable ready_;    // workers wait here for tasks
  std::condition_variable waiting_;  // the watcher waits here while tasks are queued
  std::deque<Task> tasks_;
  std::list<std::thread> threads_;
  std::list<std::thread> finished_;  // workers that left and wait to be joined
  std::thread watcher_;
  unsigned idle_ = 0;
  bool stopping_ = false;
  // Under load a worker spins briefly before it sleeps, so that the next
  // task rarely needs a wake-up call, which is costly next to a quick handler.
  std::atomic<std::size_t> queued_ = 0;
  std::atomic<unsigned> spinning_ = 0;
};

}  // namespace platform::http
