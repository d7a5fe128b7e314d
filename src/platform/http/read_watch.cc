#include "platform/http/read_watch.h"

#include "platform/http/socket_calls.h"

#include <cerrno>

#include <sys/epoll.h>
#include <unistd.h>

namespace platform::http {

namespace {

// Reports taken from the set per call; a lane's loop runs them in one go.
constexpr int kBatch = 64;

std::uint64_t keyOf(std::uint32_t slot, std::uint32_t generation) { return (std::uint64_t{generation} << 32) | slot; }

}  // namespace

ReadWatch::ReadWatch(net::execution_context& context)
    : service(context), epoll_(::epoll_create1(EPOLL_CLOEXEC)), events_(static_cast<net::io_context&>(context)) {
  if (epoll_ >= 0) {
    error_code ec;
    events_.assign(epoll_, ec);
    if (ec) {
      ::close(epoll_);
      epoll_ = -1;
    }
  }
}

ReadWatch::~ReadWatch() = default;  // the descriptor closes the set

// Readers still waiting are let go; their destructors must not come back
// here, so the slots are out of the way first.
void ReadWatch::shutdown() {
  error_code ignored;
  events_.close(ignored);
  epoll_ = -1;
  watched_ = 0;
  free_.clear();
  std::vector<Slot> slots = std::move(slots_);
  slots_.clear();
}

bool ReadWatch::Watch(int fd, Reader& reader, Ticket& ticket) {
  if (epoll_ < 0) return false;
  std::uint32_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& s = slots_[slot];
  epoll_event ev{};
  // Hang-ups and errors are reported anyway; the read says which it was.
  ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
  ev.data.u64 = keyOf(slot, s.generation);
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
    free_.push_back(slot);
    return false;
  }
  s.reader = &reader;
  s.fd = fd;
  s.ready = true;
  s.waiting = false;
  ticket = {slot, s.generation};
  ++watched_;
  arm();
  return true;
}

void ReadWatch::Unwatch(Ticket ticket) {
  if (ticket.slot >= slots_.size()) return;
  Slot& s = slots_[ticket.slot];
  if (s.generation != ticket.generation || s.reader == nullptr) return;
  if (epoll_ >= 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, s.fd, nullptr);
  // Reports of it already taken from the set, in the batch being run, find
  // a new generation and are dropped. The caller holds the reader still.
  const std::uint32_t next = s.generation + 1;
  s = Slot{};
  s.generation = next;
  free_.push_back(ticket.slot);
  --watched_;
}

void ReadWatch::Await(Ticket ticket, std::shared_ptr<void> hold) {
  Slot& s = slots_[ticket.slot];
  s.waiting = true;
  s.hold = std::move(hold);
  arm();
}

// While any socket is watched the set's descriptor is waited on, so that
// every report is recorded as it comes; asio re-arms it on each wait.
void ReadWatch::arm() {
  if (armed_ || watched_ == 0 || epoll_ < 0) return;
  armed_ = true;
  events_.async_wait(net::posix::descriptor_base::wait_read, [this](error_code ec) {
    armed_ = false;
    if (ec) return;
    collect();
    arm();
  });
}

void ReadWatch::collect() {
  epoll_event events[kBatch];
  for (;;) {
    const int n = PollEvents(epoll_, events, kBatch);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (int i = 0; i < n; ++i) report(events[i].data.u64);
    // A full batch may have left reports behind.
    if (n < kBatch || epoll_ < 0) return;
  }
}

void ReadWatch::report(std::uint64_t key) {
  const auto slot = static_cast<std::uint32_t>(key);
  const auto generation = static_cast<std::uint32_t>(key >> 32);
  if (slot >= slots_.size()) return;
  Slot& s = slots_[slot];
  if (s.generation != generation || s.reader == nullptr) return;
  s.ready = true;
  if (!s.waiting) return;
  s.waiting = false;
  const std::shared_ptr<void> hold = std::move(s.hold);
  // The reader may watch or unwatch sockets, which can move the slots.
  s.reader->Readable();
}

}  // namespace platform::http
