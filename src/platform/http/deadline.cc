#include "platform/http/deadline.h"

namespace platform::http {

void Deadline::Set(Clock::time_point at) {
  if (cancelled_) return;
  due_ = at;
  if (!armed_ || at < armedAt_) arm(at);
}

void Deadline::Cancel() {
  cancelled_ = true;
  armed_ = false;
  ++generation_;
  timer_.cancel();
}

void Deadline::arm(Clock::time_point at) {
  armed_ = true;
  armedAt_ = at;
  timer_.expires_at(at);
  timer_.async_wait([this, owner = owner_.lock(), generation = ++generation_](error_code) { fired(generation); });
}

void Deadline::fired(std::uint64_t generation) {
  if (generation != generation_) return;  // re-armed or cancelled since
  armed_ = false;
  if (Clock::now() >= due_) return expired_();
  arm(due_);
}

}  // namespace platform::http
