// Points in time carry a wall-clock reading (for cookie dates) and a
// monotonic one (for ages), so that setting the system clock neither ages
// nor rejuvenates sessions.
#pragma once

#include <chrono>
#include <memory>

namespace auth {

struct Instant {
  std::chrono::system_clock::time_point wall;
  std::chrono::steady_clock::time_point mono;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant Now() const = 0;
};

std::shared_ptr<const Clock> SystemClock();

}  // namespace auth
