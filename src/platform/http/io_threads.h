// The lanes (io_contexts) that carry the connections and the threads that
// run them. Handlers run on these threads too, right after the read that
// completed their request, so a request needs no hand-over to another
// thread. A handler may block for long (a slow wiki sign-in, a query), so a
// watcher lends a lane another thread once every thread of it has been
// inside a handler for a stall period, asleep and using little CPU: those
// handlers wait on something outside, they do not work. A handler that says
// it is about to wait (platform::WillWait) gets its lane a thread at once
// when none of the lane's threads is free. A lane busy with quick renders is
// left alone. The lent thread goes back as soon as the lane has a free
// thread again, and ends after idling.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/types.h>

#include <ctime>

#include <boost/asio/io_context.hpp>

#include "platform/wait/wait.h"

namespace platform::http {

class IoThreads;

// One io_context and what the watcher reads of it. The counts are plain
// atomics so that a request costs no lock.
struct alignas(64) Lane final : WaitListener {
  // A handler on one of the lane's threads is about to wait.
  void WillWait() override;

  IoThreads* owner = nullptr;
  std::size_t index = 0;
  boost::asio::io_context context;
  std::atomic<unsigned> threads = 0;        // running the context now
  std::atomic<unsigned> busy = 0;           // of those, inside a handler
  std::atomic<std::uint64_t> finished = 0;  // handlers that have returned
  // Requests read whose responses are not yet on the wire, for a stop that
  // lets them finish.
  std::atomic<std::size_t> inFlight = 0;
  // Set by a stop: responses from now on close their connections, so that
  // clients and proxies take their next requests elsewhere.
  std::atomic<bool> draining = false;

  // The threads running the lane, for the watcher to read their CPU use.
  struct Thread {
    pid_t tid;
    clockid_t clock;
  };
  std::mutex threadsMu;
  std::vector<Thread> running;
};

// Registers the calling thread with the lane while it lives.
class LaneThread {
 public:
  explicit LaneThread(Lane& lane);
  ~LaneThread();
  LaneThread(const LaneThread&) = delete;
  LaneThread& operator=(const LaneThread&) = delete;

 private:
  Lane& lane_;
  Lane::Thread self_{};
};

// Counts a handler as running on its lane for as long as it lives, and
// hears of the waits it announces.
class HandlerScope {
 public:
  explicit HandlerScope(Lane& lane) : lane_(lane), waits_(lane) {
    lane_.busy.fetch_add(1, std::memory_order_relaxed);
  }
  ~HandlerScope() {
    lane_.finished.fetch_add(1, std::memory_order_relaxed);
    lane_.busy.fetch_sub(1, std::memory_order_relaxed);
  }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

 private:
  Lane& lane_;
  ListenForWaits waits_;
};

class IoThreads {
 public:
  struct Options {
    unsigned lanes = 1;
    unsigned maxExtra = 256;                    // threads lent out at most, parked ones included
    std::chrono::milliseconds stall{5};         // every thread waiting in a handler this long: lend one
    // A lane whose threads all stay inside the same handlers this long gets a
    // thread even when they compute, so its other connections are not held
    // up for ever by one heavy request.
    std::chrono::milliseconds busyStall{200};
    std::chrono::milliseconds idleExit{30000};  // a parked thread ends after this
  };

  explicit IoThreads(Options options);
  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;

  std::size_t Size() const { return lanes_.size(); }
  Lane& operator[](std::size_t i) { return *lanes_[i]; }

  // Runs every lane with one thread each and watches them from the calling
  // thread until Stop; returns once every thread has ended, which waits for
  // handlers still running.
  void Run();

  // Stops every lane; may be called from any thread, also before Run.
  void Stop();

  // Threads running a lane now: one per lane plus those lent out.
  std::size_t ThreadCount() const;

  // A handler of the lane is about to wait: when none of the lane's threads
  // is free, it is lent one now rather than at the watcher's next looks.
  void LendForWait(std::size_t lane);

 private:
  using ThreadList = std::list<std::thread>;

  void watch();
  // What the watcher reads of a lane's threads.
  struct LaneLook {
    std::chrono::nanoseconds cpu{0};  // their CPU clocks, summed
    bool anyRunnable = false;         // one of them is running or waiting for a CPU
    std::size_t threads = 0;
  };
  static LaneLook lookAt(Lane& lane);
  void lendLocked(std::size_t lane);
  void extra(ThreadList::iterator self, std::size_t lane);
  void serveLent(Lane& lane);
  void joinFinishedLocked(std::unique_lock<std::mutex>& lock);

  Options options_;
  std::vector<std::unique_ptr<Lane>> lanes_;

  std::mutex mu_;
  std::condition_variable wake_;    // the watcher sleeps here between looks
  std::condition_variable parked_;  // lent threads wait here for the next lane
  bool stopping_ = false;
  ThreadList extras_;               // lent threads alive, parked ones included
  ThreadList finished_;             // ended after idling, to be joined
  std::deque<std::size_t> wanted_;  // lanes waiting for a parked thread
  unsigned parkedCount_ = 0;
  bool spawnFailed_ = false;
};

}  // namespace platform::http
