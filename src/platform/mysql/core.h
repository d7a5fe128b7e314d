// The pool's shared state: its idle connections and the count of open ones.
// Internal to the pool; a Rows keeps it alive while it holds a connection.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/mysql/connection.h"
#include "platform/mysql/options.h"

namespace platform::mysql::detail {

class Core {
 public:
  explicit Core(Options options) : options_(std::move(options)) {}

  // A connection for one statement: an idle one that still looks alive, or
  // a new one while fewer than the maximum are open; otherwise waits, for
  // acquireTimeout at most and only while fewer than maxWaiting wait.
  Outcome<std::unique_ptr<Connection>> Acquire();
  // A newly opened connection, for running a statement again after its
  // connection died: an idle one may have died the same way. Waits as
  // Acquire does.
  Outcome<std::unique_ptr<Connection>> AcquireNew();
  // Hands a connection back. One that failed in a way that may leave it
  // unusable is closed instead of kept.
  void Release(std::unique_ptr<Connection> connection, bool keep);

  PoolCounts Counts() {
    std::lock_guard lock(mutex_);
    return {open_, open_ - static_cast<unsigned>(idle_.size()), waiting_};
  }

 private:
  using Clock = std::chrono::steady_clock;

  Outcome<std::unique_ptr<Connection>> open(std::unique_lock<std::mutex>& lock);
  // Waits for a released connection until the deadline; the failure to hand
  // on when there is no room to wait or the deadline has passed.
  Outcome<void> wait(std::unique_lock<std::mutex>& lock, Clock::time_point deadline);
  unsigned limit() const { return std::max(options_.maxConnections, 1u); }

  const Options options_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Connection>> idle_;
  unsigned open_ = 0;
  unsigned waiting_ = 0;
};

}  // namespace platform::mysql::detail
