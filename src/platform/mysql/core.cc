#include "platform/mysql/core.h"

namespace platform::mysql::detail {

Outcome<std::unique_ptr<Connection>> Core::Acquire() {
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
    if (open_ < std::max(options_.maxConnections, 1u)) return open(lock);
    freed_.wait(lock);
  }
}

Outcome<std::unique_ptr<Connection>> Core::AcquireNew() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (open_ < std::max(options_.maxConnections, 1u)) return open(lock);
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
    freed_.wait(lock);
  }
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
