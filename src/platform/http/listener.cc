#include "platform/http/listener.h"

#include <algorithm>
#include <utility>

#include <unistd.h>

#include <fmt/format.h>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/log/log.h"

namespace platform::http {

namespace {

bool transientAcceptError(const error_code& ec) {
  namespace errc = boost::system::errc;
  return ec == errc::too_many_files_open || ec == errc::too_many_files_open_in_system || ec == errc::no_buffer_space ||
         ec == errc::not_enough_memory || ec == errc::connection_aborted || ec == errc::protocol_error ||
         ec == errc::operation_not_permitted || ec == errc::interrupted;
}

std::string displayAddress(const std::string& host, std::int64_t port) {
  if (host.find(':') != std::string::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

}  // namespace

Listener::~Listener() { Stop(); }

Result<void> Listener::Listen(const std::string& host, std::int64_t portNumber) {
  std::string address = displayAddress(host, portNumber);
  if (portNumber < 0 || portNumber > 65535)
    return Fail(fmt::format("listen tcp {}: address {}: invalid port", address, portNumber));
  auto port = static_cast<std::uint16_t>(portNumber);

  tcp::endpoint endpoint;
  if (host.empty()) {
    endpoint = tcp::endpoint(tcp::v6(), port);
  } else {
    error_code ec;
    tcp::resolver resolver(context_);
    auto results =
        resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec) return Fail(fmt::format("listen tcp {}: lookup {}: {}", address, host, ec.message()));
    // Prefer IPv4, as "localhost" usually means 127.0.0.1 to the clients.
    auto it =
        std::find_if(results.begin(), results.end(), [](const auto& r) { return r.endpoint().address().is_v4(); });
    endpoint = (it != results.end() ? *it : *results.begin()).endpoint();
  }

  acceptor_.emplace(context_);
  error_code ec;
  auto fail = [&](std::string_view step) {
    acceptor_.reset();
    return Fail(fmt::format("listen tcp {}: {}: {}", address, step, ec.message()));
  };
  acceptor_->open(endpoint.protocol(), ec);
  if (ec && host.empty()) {
    // No IPv6 on this machine: all IPv4 interfaces instead.
    endpoint = tcp::endpoint(tcp::v4(), port);
    ec.clear();
    acceptor_->open(endpoint.protocol(), ec);
  }
  if (ec) return fail("socket");
  acceptor_->set_option(net::socket_base::reuse_address(true), ec);
  if (endpoint.protocol() == tcp::v6() && host.empty()) acceptor_->set_option(net::ip::v6_only(false), ec);
  ec.clear();
  acceptor_->bind(endpoint, ec);
  if (ec) return fail("bind");
  acceptor_->listen(net::socket_base::max_listen_connections, ec);
  if (ec) return fail("listen");
  port_ = acceptor_->local_endpoint(ec).port();
  return {};
}

void Listener::Start(Hooks hooks) {
  hooks_ = std::move(hooks);
  retryTimer_.emplace(context_);
  net::post(context_, [this] { accept(); });
  std::lock_guard lock(stopMu_);  // a Stop from another thread reads thread_
  thread_ = std::thread([this] { context_.run(); });
}

void Listener::Stop() {
  std::lock_guard lock(stopMu_);
  context_.stop();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  // Closed, not only left unserved, so that new clients are refused at once
  // rather than queued by the kernel (and balancers try another process).
  error_code ignored;
  if (acceptor_) acceptor_->close(ignored);
}

namespace {

// An accepted socket on its way to its lane: closed if the lane never takes
// it (a lane that stopped first).
struct Accepted {
  explicit Accepted(int descriptor) : fd(descriptor) {}
  Accepted(Accepted&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Accepted& operator=(Accepted&&) = delete;
  ~Accepted() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

}  // namespace

// Accepted on the listener's own context, and handed to the lane as a bare
// descriptor that the lane's thread takes into its own: a lane's reactor
// is only ever used from its thread, so it takes no lock for each read and
// write.
void Listener::accept() {
  acceptor_->async_accept(context_.get_executor(), [this](error_code ec, Socket socket) {
    if (ec == net::error::operation_aborted) return;
    if (ec) {
      if (!transientAcceptError(ec)) return hooks_.failed(fmt::format("accept tcp: {}", ec.message()));
      // Out of descriptors or similar: wait a little and try again.
      log::Printf("http: Accept error: {}; retrying in {}ms", ec.message(), retryDelay_.count());
      retryTimer_->expires_after(retryDelay_);
      retryTimer_->async_wait([this](error_code e) {
        if (!e) accept();
      });
      retryDelay_ = std::min(retryDelay_ * 2, std::chrono::milliseconds(1000));
      return;
    }
    retryDelay_ = std::chrono::milliseconds(5);
    error_code ignored;
    const tcp protocol = socket.local_endpoint(ignored).protocol();
    Accepted accepted(socket.release(ignored));
    if (accepted.fd >= 0) {
      lanes::Lane& lane = hooks_.pickLane();
      net::post(lane.context, [this, &lane, protocol, accepted = std::move(accepted)]() mutable {
        Socket taken(lane.context);
        error_code e;
        taken.assign(protocol, accepted.fd, e);
        if (e) return;  // the descriptor closes with `accepted`
        accepted.fd = -1;
        hooks_.accepted(lane, std::move(taken));
      });
    }
    accept();
  });
}

}  // namespace platform::http
