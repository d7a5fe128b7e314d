// The lanes (io_contexts) that carry the connections, each run by one thread
// of its own. Handlers run on these threads too, as tasks, right after the
// read that completed their request, so a request needs no hand-over to
// another thread; a handler that waits (the wiki, the database, another
// request's run of its list) suspends, and its thread serves the lane's other
// connections meanwhile. So the threads are the lanes, whatever waits.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include <boost/asio/io_context.hpp>

namespace platform::lanes {

struct alignas(64) Lane {
  // One thread runs it, which tasks rely on, and every socket and timer of a
  // lane is used only from that thread: so the reactor need not lock each
  // descriptor for every read and write. Work is still posted to a lane from
  // other threads, which the scheduler's own lock keeps safe.
  boost::asio::io_context context{BOOST_ASIO_CONCURRENCY_HINT_UNSAFE_IO};
  // Requests read whose responses are not yet on the wire, for a stop that
  // lets them finish.
  std::atomic<std::size_t> inFlight = 0;
  // Set by a stop: responses from now on close their connections, so that
  // clients and proxies take their next requests elsewhere.
  std::atomic<bool> draining = false;
};

class IoThreads {
 public:
  explicit IoThreads(unsigned lanes);
  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;

  std::size_t Size() const { return lanes_.size(); }
  Lane& operator[](std::size_t i) { return *lanes_[i]; }

  // Runs every lane on a thread of its own until Stop; returns once every
  // thread has ended. Tasks still suspended then are left where they are.
  void Run();

  // Stops every lane; may be called from any thread, also before Run.
  void Stop();

  // Threads running a lane now.
  std::size_t ThreadCount() const { return running_.load(std::memory_order_relaxed); }

 private:
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::atomic<std::size_t> running_ = 0;
};

}  // namespace platform::lanes
