#include "loopback_site.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace fuzzing {

struct LoopbackSite::State {
  std::unique_ptr<platform::http::Server> server;
  std::thread serving;
  std::uint16_t port = 0;
};

LoopbackSite::LoopbackSite(platform::http::Handler handler) : state_(std::make_unique<State>()) {
  platform::http::ServerOptions options;
  options.host = "127.0.0.1";
  options.ioThreads = 1;
  options.readTimeout = std::chrono::seconds(2);
  options.writeTimeout = std::chrono::seconds(2);
  options.idleTimeout = std::chrono::seconds(2);
  options.maxHeaderBytes = 16 << 10;
  options.maxFormBodyBytes = 16 << 10;
  state_->server = std::make_unique<platform::http::Server>(options, std::move(handler));
  if (auto listening = state_->server->Listen(); !listening) {
    std::fprintf(stderr, "request_fuzz: cannot listen: %s\n", listening.error().message.c_str());
    std::abort();
  }
  state_->port = state_->server->Port();
  state_->serving = std::thread([this] { (void)state_->server->Serve(); });
}

LoopbackSite::~LoopbackSite() {
  state_->server->Stop();
  state_->serving.join();
}

std::string LoopbackSite::Exchange(std::string_view request) const {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(state_->port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::perror("request_fuzz: connect");
    std::abort();
  }
  // The server may answer and close before it has read everything; what it
  // did not read is simply lost, as it would be for a real client.
  for (std::size_t sent = 0; sent < request.size();) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  std::string received;
  char buf[16384];
  while (true) {
    pollfd p{fd, POLLIN, 0};
    // Well past the server's own timeouts: a connection still open then hangs.
    if (::poll(&p, 1, 10000) <= 0) {
      std::fprintf(stderr, "request_fuzz: the server neither answered nor closed within 10 s\n");
      std::abort();
    }
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;  // closed (or reset after an unread rest)
    received.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return received;
}

}  // namespace fuzzing
