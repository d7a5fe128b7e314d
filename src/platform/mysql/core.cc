#include "platform/mysql/core.h"

#include <fmt/format.h>

namespace platform::mysql::detail {

Outcome<std::unique_ptr<Connection>> Core::Acquire(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  Taken taken;
  if (!waiting_.empty() || (idle_.empty() && open_ >= limit())) {
    taken = wait(lock);
  } else if (!idle_.empty()) {
    // The most recently used connection first: it is the least likely to
    // have been closed by the server's idle timeout.
    taken = std::move(idle_.back());
    idle_.pop_back();
  } else {
    ++open_;
  }
  lock.unlock();
  if (!taken) return taken;
  if (*taken && (*taken)->LooksAlive()) return taken;
  taken->reset();  // it died while idle: a new one takes its place
  return open(deadline);
}

Outcome<std::unique_ptr<Connection>> Core::AcquireNew(Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  Taken taken;
  if (!waiting_.empty() || (idle_.empty() && open_ >= limit())) {
    taken = wait(lock);
  } else if (open_ < limit()) {
    ++open_;
  } else {
    // Make room by closing the idle connection used longest ago.
    taken = std::move(idle_.front());
    idle_.erase(idle_.begin());
  }
  lock.unlock();
  if (!taken) return taken;
  taken->reset();
  return open(deadline);
}

Core::Taken Core::wait(std::unique_lock<std::mutex>& lock) {
  const auto deadline = Clock::now() + options_.acquireTimeout;
  Waiter self;
  const auto place = waiting_.insert(waiting_.end(), &self);
  while (!self.served && self.ready.WaitUntil(lock, deadline)) {
  }
  // Served just as the deadline passed still counts: the connection is here.
  if (self.served) return std::move(self.connection);
  waiting_.erase(place);
  return std::unexpected(
      Failure{0, fmt::format("mysql: no database connection became free within {} ms (all {} are busy)",
                             options_.acquireTimeout.count(), limit())});
}

Outcome<std::unique_ptr<Connection>> Core::open(Clock::time_point deadline) {
  auto connection = Connection::Open(options_, deadline);
  if (!connection) {
    std::lock_guard lock(mutex_);
    handOn(nullptr);
  }
  return connection;
}

void Core::handOn(std::unique_ptr<Connection> connection) {
  if (!waiting_.empty()) {
    Waiter* first = waiting_.front();
    waiting_.pop_front();
    first->served = true;
    first->connection = std::move(connection);
    // Under the lock: once it is released, the waiter may return and its
    // condition be gone.
    first->ready.NotifyOne();
    return;
  }
  if (connection) {
    idle_.push_back(std::move(connection));
  } else {
    --open_;
  }
}

void Core::Release(std::unique_ptr<Connection> connection, bool keep) {
  if (!connection) return;
  // Closing talks to the server, so it happens outside the lock.
  if (!keep) connection.reset();
  std::lock_guard lock(mutex_);
  handOn(std::move(connection));
}

}  // namespace platform::mysql::detail
