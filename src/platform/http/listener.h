// The listening socket, on a thread and io_context of its own that never run
// a handler: however many handlers block, new connections are still taken
// and handed to a lane.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/http/net.h"
#include "platform/lanes/io_threads.h"

namespace platform::http {

class Listener {
 public:
  // pickLane: where the next connection lives; accepted: takes it over, on
  // that lane's thread; failed: accepting has ended for good (the message
  // says why).
  struct Hooks {
    std::function<lanes::Lane&()> pickLane;
    std::function<void(lanes::Lane&, Socket)> accepted;
    std::function<void(std::string)> failed;
  };

  Listener() = default;
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Resolves the host, binds and listens. The error names the address and
  // the system's reason ("listen tcp :8080: bind: Address already in use").
  Result<void> Listen(const std::string& host, std::int64_t port);
  std::uint16_t Port() const { return port_; }
  bool Listening() const { return acceptor_.has_value(); }

  // Accepts on the listener's own thread until Stop.
  void Start(Hooks hooks);
  void Stop();

 private:
  void accept();

  net::io_context context_;
  std::optional<tcp::acceptor> acceptor_;
  std::optional<net::steady_timer> retryTimer_;
  std::chrono::milliseconds retryDelay_{5};
  Hooks hooks_;
  std::mutex stopMu_;  // Stop may come from several threads at once
  std::thread thread_;
  std::uint16_t port_ = 0;
};

}  // namespace platform::http
