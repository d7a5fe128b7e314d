#include "platform/task/wait.h"

#include <poll.h>

#include <cerrno>
#include <thread>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/task/task.h"
#include "platform/task/task_state.h"

namespace platform::task {

using detail::Task;
using detail::WakeState;
namespace net = boost::asio;

void Waker::operator()(unsigned reason) const {
  if (!state_ || state_->fired.exchange(true, std::memory_order_acq_rel)) return;
  state_->reason = reason;
  // Always posted, never run here: the caller may hold locks the task takes
  // once it runs, and the task may still be switching away.
  net::post(state_->task->Context(), [task = state_->task] { task->Resume(); });
}

Waker Arm() {
  Task* task = Task::Current();
  auto state = std::make_shared<WakeState>(task->shared_from_this(), task->Context());
  task->armed = state;
  return Waker(std::move(state));
}

unsigned Suspend() {
  Task* task = Task::Current();
  std::shared_ptr<WakeState> state = std::move(task->armed);
  task->Suspend();
  // The reason was written before the resume was posted, which the resume
  // ran after: no race.
  unsigned reason = state->reason;
  // What the waker's copies still hold must not keep the task alive after it ends.
  state->task.reset();
  state->work.reset();
  return reason;
}

namespace {

unsigned pollOnce(int fd, unsigned events, int timeoutMs) {
  pollfd p{.fd = fd, .events = 0, .revents = 0};
  if (events & kReadable) p.events |= POLLIN;
  if (events & kWritable) p.events |= POLLOUT;
  int n;
  do n = ::poll(&p, 1, timeoutMs);
  while (n < 0 && errno == EINTR);
  if (n <= 0) return n == 0 ? kTimedOut : events;  // an error: let the caller's next call find it
  unsigned ready = 0;
  // Errors and hang-ups count as ready for both: the next read or write says what happened.
  if (p.revents & (POLLIN | POLLERR | POLLHUP)) ready |= events & kReadable;
  if (p.revents & (POLLOUT | POLLERR | POLLHUP)) ready |= events & kWritable;
  return ready != 0 ? ready : events;
}

int millisUntil(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

unsigned WaitFd(int fd, unsigned events, std::optional<Clock::time_point> deadline) {
  if (!InTask()) return pollOnce(fd, events, millisUntil(deadline));
  // Ready already: no registration, no suspension.
  if (unsigned ready = pollOnce(fd, events, 0); ready != kTimedOut) return ready;
  if (deadline && *deadline <= Clock::now()) return kTimedOut;

  Waker wake = Arm();
  auto& context = CurrentContext();
  net::posix::stream_descriptor descriptor(context, fd);
  std::optional<net::steady_timer> timer;
  if (events & kReadable)
    descriptor.async_wait(net::posix::descriptor_base::wait_read, [wake](boost::system::error_code ec) {
      if (!ec) wake(kReadable);
    });
  if (events & kWritable)
    descriptor.async_wait(net::posix::descriptor_base::wait_write, [wake](boost::system::error_code ec) {
      if (!ec) wake(kWritable);
    });
  if (deadline) {
    timer.emplace(context, *deadline);
    timer->async_wait([wake](boost::system::error_code ec) {
      if (!ec) wake(kTimedOut);
    });
  }
  unsigned reason = Suspend();
  // The other waits end as cancelled; their handlers hold only the waker,
  // which has fired, so they do nothing when they run.
  descriptor.release();
  return reason;
}

void SleepUntil(Clock::time_point when) {
  if (!InTask()) return std::this_thread::sleep_until(when);
  Waker wake = Arm();
  net::steady_timer timer(CurrentContext(), when);
  timer.async_wait([wake](boost::system::error_code) { wake(); });
  Suspend();
}

}  // namespace platform::task
