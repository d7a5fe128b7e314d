// The pool's shared state: its idle connections, the count of open ones and
// the statements waiting for one. Internal to the pool; a Rows keeps it
// alive while it holds a connection.
#pragma once

#include <algorithm>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/mysql/connection.h"
#include "platform/mysql/options.h"
#include "platform/task/condition.h"

namespace platform::mysql::detail {

class Core {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Core(Options options) : options_(std::move(options)) {}

  // A connection for one statement: an idle one that still looks alive, or
  // a new one while fewer than the maximum are open (opened by `deadline` at
  // the latest). Otherwise the statement waits in line, for acquireTimeout
  // at most: connections handed back go to the statements waiting, oldest
  // first, and a statement that arrives while others wait queues behind
  // them. Inside a task the wait suspends; a plain thread blocks.
  Outcome<std::unique_ptr<Connection>> Acquire(Clock::time_point deadline);
  // A newly opened connection, for running a statement again after its
  // connection died: an idle one may have died the same way. Waits as
  // Acquire does, and closes what it is handed to open one in its place.
  Outcome<std::unique_ptr<Connection>> AcquireNew(Clock::time_point deadline);
  // Hands a connection back. One that failed in a way that may leave it
  // unusable is closed instead of kept.
  void Release(std::unique_ptr<Connection> connection, bool keep);

  PoolCounts Counts() {
    std::lock_guard lock(mutex_);
    return {open_, open_ - static_cast<unsigned>(idle_.size()), static_cast<unsigned>(waiting_.size())};
  }

  const Options& Settings() const { return options_; }

 private:
  // A statement waiting in line. Served with a connection, or with none:
  // then the room to open one (counted in open_ already) is its own.
  struct Waiter {
    bool served = false;
    std::unique_ptr<Connection> connection;
    task::Condition ready;
  };
  // What Acquire and AcquireNew take under the lock: a connection, or room
  // for a new one (null).
  using Taken = Outcome<std::unique_ptr<Connection>>;

  Taken wait(std::unique_lock<std::mutex>& lock);
  // Opens a connection in room already counted in open_, and gives the room
  // back when that fails.
  Outcome<std::unique_ptr<Connection>> open(Clock::time_point deadline);
  // Passes a connection, or the room of a closed one (null), to the oldest
  // waiter; else keeps it idle or counts it closed. Called with the lock held.
  void handOn(std::unique_ptr<Connection> connection);
  unsigned limit() const { return std::max(options_.maxConnections, 1u); }

  const Options options_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::list<Waiter*> waiting_;  // oldest first
  unsigned open_ = 0;
};

}  // namespace platform::mysql::detail
