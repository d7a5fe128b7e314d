// The server ties the listener to the lanes: each accepted connection goes to
// the next lane in turn, where it lives until it ends.
#include "platform/http/server.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/http/connection.h"
#include "platform/http/listener.h"
#include "platform/lanes/cpus.h"
#include "platform/lanes/io_threads.h"

namespace platform::http {

namespace {

unsigned defaultLanes() { return lanes::DefaultLanes(lanes::UsableCPUs()); }

}  // namespace

class Server::Impl {
 public:
  Impl(ServerOptions options, Handler handler)
      : settings_{.options = options, .handler = std::move(handler)},
        lanes_(options.ioThreads != 0 ? options.ioThreads : defaultLanes()) {}

  ~Impl() { Stop(); }

  Result<void> Listen() { return listener_.Listen(settings_.options.host, settings_.options.port); }
  std::uint16_t Port() const { return listener_.Port(); }

  Result<void> Serve() {
    if (!listener_.Listening()) return Fail("http: Serve called before Listen");
    listener_.Start({.pickLane = [this]() -> lanes::Lane& { return pickLane(); },
                     .accepted =
                         [this](lanes::Lane& lane, Socket socket) {
                           std::make_shared<Connection>(settings_, lane, std::move(socket))->Start();
                         },
                     .failed =
                         [this](std::string message) {
                           {
                             std::lock_guard lock(mu_);
                             serveError_ = std::move(message);
                           }
                           lanes_.Stop();  // Serve then stops the listener
                         }});
    lanes_.Run();
    listener_.Stop();
    std::lock_guard lock(mu_);
    if (!serveError_.empty()) return Fail(serveError_);
    return {};
  }

  void Stop() {
    listener_.Stop();
    lanes_.Stop();
  }

  std::size_t Drain() {
    listener_.Stop();
    for (std::size_t i = 0; i < lanes_.Size(); ++i) lanes_[i].draining.store(true, std::memory_order_relaxed);
    const auto deadline = std::chrono::steady_clock::now() + settings_.options.writeTimeout;
    std::size_t left = 0;
    while ((left = inFlight()) > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lanes_.Stop();
    return left;
  }

  std::size_t ThreadCount() const { return lanes_.ThreadCount(); }

 private:
  std::size_t inFlight() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < lanes_.Size(); ++i) n += lanes_[i].inFlight.load(std::memory_order_relaxed);
    return n;
  }

  // Round robin: a waiting handler holds no thread, so no lane is ever
  // better avoided than another.
  lanes::Lane& pickLane() { return lanes_[next_++ % lanes_.Size()]; }

  ConnectionSettings settings_;
  // Declared after settings_: connections still queued in the lanes when
  // they are destroyed read it.
  lanes::IoThreads lanes_;
  Listener listener_;
  std::size_t next_ = 0;  // the listener's thread only
  std::mutex mu_;
  std::string serveError_;
};

Server::Server(ServerOptions options, Handler handler)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler))) {}
Server::~Server() = default;
Result<void> Server::Listen() { return impl_->Listen(); }
std::uint16_t Server::Port() const { return impl_->Port(); }
Result<void> Server::Serve() { return impl_->Serve(); }
void Server::Stop() { impl_->Stop(); }
std::size_t Server::Drain() { return impl_->Drain(); }
std::size_t Server::ThreadCount() const { return impl_->ThreadCount(); }

}  // namespace platform::http
