// Waiting from anywhere: inside a task the task suspends and its thread runs
// other work; on a plain thread (start-up, tests, tools) the thread blocks.
// So code below the handlers (the database pool, the wiki client) is written
// once, as sequential code, and never holds a lane's thread while it waits.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

namespace platform::task {

using Clock = std::chrono::steady_clock;

// What a descriptor became ready for, or that the deadline came first.
enum Ready : unsigned { kReadable = 1, kWritable = 2, kTimedOut = 4 };

// Waits until the descriptor is ready for what `events` asks (kReadable,
// kWritable or both) or the deadline passes; returns what happened, several
// bits when several were true at once. The descriptor stays the caller's.
unsigned WaitFd(int fd, unsigned events, std::optional<Clock::time_point> deadline);

// Waits until the time has come.
void SleepUntil(Clock::time_point when);

namespace detail {
struct WakeState;
}

// Resumes one suspension of a task, once: the first call wins, later ones do
// nothing. Copies share that; any thread may call it.
class Waker {
 public:
  void operator()(unsigned reason = 0) const;

 private:
  friend Waker Arm();
  explicit Waker(std::shared_ptr<detail::WakeState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::WakeState> state_;
};

// Inside a task only: makes the waker of the task's next suspension, to hand
// to whatever will end the wait, then Suspend. A wake that comes before
// Suspend is not lost.
Waker Arm();

// Suspends the running task until the waker that Arm made is called;
// returns the reason it was called with.
unsigned Suspend();

}  // namespace platform::task
