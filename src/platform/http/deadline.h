// A connection's one deadline, on its lane: whichever phase the connection
// is in sets when it ends, and the callback runs once that time has passed.
// The timer is re-armed lazily, so moving the deadline later costs nothing.
#pragma once

#include <time.h>

#include <chrono>
#include <functional>
#include <memory>

#include "platform/http/net.h"

namespace platform::http {

// The time deadlines count from. They are seconds long, so the kernel's
// clock as of its last tick (a few milliseconds behind at most) serves, and
// it is read without the counter a precise reading costs on every request.
inline Clock::time_point CoarseNow() {
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(now.tv_sec) +
                                                                       std::chrono::nanoseconds(now.tv_nsec)));
}

class Deadline {
 public:
  // expired runs on the lane.
  Deadline(const Executor& lane, std::function<void()> expired) : timer_(lane), expired_(std::move(expired)) {}

  // The owner is kept alive while the timer waits, until Cancel.
  void Bind(std::weak_ptr<void> owner) { owner_ = std::move(owner); }

  // The lane's thread only.
  void Set(Clock::time_point at);
  void Cancel();

 private:
  void arm(Clock::time_point at);
  void fired(std::uint64_t generation);

  Timer timer_;
  std::function<void()> expired_;
  std::weak_ptr<void> owner_;
  Clock::time_point due_ = Clock::time_point::max();
  Clock::time_point armedAt_{};
  bool armed_ = false;
  bool cancelled_ = false;
  std::uint64_t generation_ = 0;
};

}  // namespace platform::http
