// Which sockets of a lane have bytes to read, from an epoll set of the
// lane's own. A read that comes back short has emptied its socket; the
// connection then waits for the set to report new bytes, rather than try a
// read that would only find none. Asio's reactor tries a read before every
// wait, which costs a kept-alive connection a second read for each request.
//
// The set is edge-triggered, and every report it makes is recorded in the
// socket's slot (ready), so none is lost between a read and the next wait.
// Kept as a service of the lane's io_context and used only from its thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <boost/asio/posix/stream_descriptor.hpp>

#include "platform/http/net.h"

namespace platform::http {

class ReadWatch final : public net::execution_context::service {
 public:
  static inline net::execution_context::id id;

  // What waits for bytes: told once they may have come.
  class Reader {
   public:
    virtual void Readable() = 0;

   protected:
    ~Reader() = default;
  };

  // A watched socket's place in the set; stale once unwatched.
  struct Ticket {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;
  };

  explicit ReadWatch(net::execution_context& context);
  ~ReadWatch() override;

  // The watch of the lane whose io_context this is.
  static ReadWatch& Of(net::io_context& context) { return net::use_service<ReadWatch>(context); }

  // Starts watching `fd`, taken as ready until a read finds it empty. False
  // when the set refuses it (the caller then reads as it would without).
  bool Watch(int fd, Reader& reader, Ticket& ticket);
  // Before the socket closes; the reader is never told again.
  void Unwatch(Ticket ticket);

  // Whether bytes may be waiting: no read has found the socket empty since
  // the set last reported it.
  bool Ready(Ticket ticket) const { return slots_[ticket.slot].ready; }
  // A read found the socket empty, or took less than it had room for.
  void Emptied(Ticket ticket) { slots_[ticket.slot].ready = false; }
  // Tells the reader, once, when the set next reports the socket; `hold`
  // keeps the reader alive until then.
  void Await(Ticket ticket, std::shared_ptr<void> hold);

 private:
  struct Slot {
    Reader* reader = nullptr;
    std::shared_ptr<void> hold;  // while waiting
    int fd = -1;
    std::uint32_t generation = 0;
    bool ready = false;
    bool waiting = false;
  };

  void shutdown() override;
  void arm();
  void collect();
  void report(std::uint64_t key);

  int epoll_ = -1;
  net::posix::stream_descriptor events_;
  bool armed_ = false;
  std::size_t watched_ = 0;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
};

}  // namespace platform::http
