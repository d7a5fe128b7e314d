#include "platform/mysql/core.h"

#include <fmt/format.h>

#include "platform/wait/wait.h"

namespace platform::mysql::detail {

Outcome<std::unique_ptr<Connection>> Core::Acquire() {
  const auto deadline = Clock::now() + options_.acquireTimeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!idle_.empty()) {
      // The most recently used connection first: it is the least likely to
      // have been closed by the server's idle timeout.
      std::unique_ptr<Connection> connection = std::move(idle_.back());
      idle_.pop_back();
      lock.unlock();
      if (connection->LooksAlive()) return connection;
      connection.reset();
      lock.lock();
      --open_;
    }
    if (open_ < limit()) return open(lock);
    if (auto waited = wait(lock, deadline); !waited) return std::unexpected(waited.error());
  }
}

Outcome<std::unique_ptr<Connection>> Core::AcquireNew() {
  const auto deadline = Clock::now() + options_.acquireTimeout;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (open_ < limit()) return open(lock);
    if (!idle_.empty()) {
      // Make room by closing an idle connection.
      std::unique_ptr<Connection> connection = std::move(idle_.front());
      idle_.erase(idle_.begin());
      --open_;
      lock.unlock();
      connection.reset();
      lock.lock();
      continue;
    }
    if (auto waited = wait(lock, deadline); !waited) return std::unexpected(waited.error());
  }
}

Outcome<void> Core::wait(std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
  // Checked after a wake-up as well: a connection released just as the
  // deadline passed is still taken by the caller's next look.
  if (Clock::now() >= deadline) {
    return std::unexpected(Failure{
        0, fmt::format("mysql: no database connection became free within {} ms (all {} are busy)",
                    options_.acquireTimeout.count(), limit())});
  }
  if (waiting_ >= options_.maxWaiting) {
    return std::unexpected(Failure{
        0, fmt::format("mysql: all {} database connections are busy and {} statements already wait for one",
                       limit(), waiting_)});
  }
  ++waiting_;
  WillWait();
  freed_.wait_until(lock, deadline);
  --waiting_;
  return {};
}

Outcome<std::unique_ptr<Connection>> Core::open(std::unique_lock<std::mutex>& lock) {
  ++open_;
  lock.unlock();
  auto connection = Connection::Open(options_);
  if (!connection) {
    lock.lock();
    --open_;
    lock.unlock();
    freed_.notify_one();
  }
  return connection;
}

void Core::Release(std::unique_ptr<Connection> connection, bool keep) {
  if (!connection) return;
  if (!keep) connection.reset();
  {
    std::lock_guard lock(mutex_);
    if (keep) {
      idle_.push_back(std::move(connection));
    } else {
      --open_;
    }
  }
  freed_.notify_one();
}

}  // namespace platform::mysql::detail
