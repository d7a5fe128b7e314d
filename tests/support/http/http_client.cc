#include "support/http/http_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

#include "platform/text/ascii.h"
#include "platform/text/trim.h"

namespace support::http {

namespace {

using Clock = std::chrono::steady_clock;
using platform::Fail;
using platform::text::EqualFoldASCII;
using platform::text::TrimBlanks;

int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

std::string_view Response::Header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (EqualFoldASCII(n, name)) return v;
  return {};
}

bool Response::HasHeader(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (EqualFoldASCII(n, name)) return true;
  return false;
}

platform::Result<Connection> Connection::Open(std::uint16_t port, const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    return Fail(std::string("resolve: ") + gai_strerror(rc));
  std::string lastError = "no address";
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      lastError = std::strerror(errno);
      continue;
    }
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      freeaddrinfo(found);
      return Connection(fd);
    }
    lastError = std::strerror(errno);
    ::close(fd);
  }
  freeaddrinfo(found);
  return Fail("connect: " + lastError);
}

Connection::Connection(Connection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

Connection::~Connection() { Close(); }

void Connection::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Connection::Reset() {
  if (fd_ < 0) return;
  linger l{.l_onoff = 1, .l_linger = 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  Close();
}

void Connection::ShutdownWrite() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

platform::Result<void> Connection::SendRaw(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(std::string("send: ") + std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

platform::Result<void> Connection::Send(const ClientRequest& r) {
  std::string out = r.method + " " + r.target + (r.version == 10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
  bool hasHost = false;
  bool hasLength = false;
  for (const auto& [n, v] : r.headers) {
    hasHost = hasHost || EqualFoldASCII(n, "Host");
    hasLength = hasLength || EqualFoldASCII(n, "Content-Length") || EqualFoldASCII(n, "Transfer-Encoding");
    out += n + ": " + v + "\r\n";
  }
  if (!hasHost) out += "Host: 127.0.0.1\r\n";
  if (!hasLength && !r.body.empty()) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  out += "\r\n";
  out += r.body;
  return SendRaw(out);
}

platform::Result<bool> Connection::fill(Clock::time_point deadline) {
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, remainingMs(deadline));
  if (ready < 0 && errno == EINTR) return true;
  if (ready < 0) return Fail(std::string("poll: ") + std::strerror(errno));
  if (ready == 0) return Fail("timed out waiting for the server");
  char chunk[16384];
  ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  if (n < 0 && errno == EINTR) return true;
  if (n < 0) return Fail(std::string("recv: ") + std::strerror(errno));
  if (n == 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

platform::Result<std::string> Connection::readLine(Clock::time_point deadline) {
  for (;;) {
    if (std::size_t end = buffer_.find("\r\n"); end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 2);
      return line;
    }
    auto more = fill(deadline);
    if (!more) return std::unexpected(more.error());
    if (!*more) return Fail("connection closed before the end of a line");
  }
}

platform::Result<std::string> Connection::readExactly(std::size_t n, Clock::time_point deadline) {
  while (buffer_.size() < n) {
    auto more = fill(deadline);
    if (!more) return std::unexpected(more.error());
    if (!*more) return Fail("connection closed before the end of the body");
  }
  std::string out = buffer_.substr(0, n);
  buffer_.erase(0, n);
  return out;
}

platform::Result<Response> Connection::Read(bool forHead, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  Response r;
  auto status = readLine(deadline);
  if (!status) return std::unexpected(status.error());
  // "HTTP/1.1 200 OK"
  std::string_view line = *status;
  if (line.size() < 12 || !line.starts_with("HTTP/1.") || line[8] != ' ')
    return Fail("malformed status line: " + *status);
  r.version = line[7] == '0' ? 10 : 11;
  std::from_chars(line.data() + 9, line.data() + 12, r.status);
  r.reason = std::string(line.size() > 13 ? line.substr(13) : std::string_view{});

  for (;;) {
    auto field = readLine(deadline);
    if (!field) return std::unexpected(field.error());
    if (field->empty()) break;
    std::size_t colon = field->find(':');
    if (colon == std::string::npos) return Fail("malformed header line: " + *field);
    r.headers.emplace_back(field->substr(0, colon),
                           std::string(TrimBlanks(std::string_view(*field).substr(colon + 1))));
  }

  if (forHead || r.status < 200 || r.status == 204 || r.status == 304) return r;
  if (EqualFoldASCII(r.Header("Transfer-Encoding"), "chunked")) {
    r.framing = Response::Framing::Chunked;
    for (;;) {
      auto sizeLine = readLine(deadline);
      if (!sizeLine) return std::unexpected(sizeLine.error());
      std::size_t size = 0;
      auto [end, ec] = std::from_chars(sizeLine->data(), sizeLine->data() + sizeLine->size(), size, 16);
      if (ec != std::errc() || end == sizeLine->data()) return Fail("malformed chunk size: " + *sizeLine);
      if (size == 0) break;
      auto data = readExactly(size + 2, deadline);
      if (!data) return std::unexpected(data.error());
      if (!data->ends_with("\r\n")) return Fail("chunk without its line end");
      r.body.append(*data, 0, size);
    }
    for (;;) {  // trailers up to the empty line
      auto trailer = readLine(deadline);
      if (!trailer) return std::unexpected(trailer.error());
      if (trailer->empty()) break;
    }
    return r;
  }
  if (r.HasHeader("Content-Length")) {
    r.framing = Response::Framing::Length;
    std::string_view v = r.Header("Content-Length");
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size()) return Fail("malformed Content-Length");
    auto body = readExactly(n, deadline);
    if (!body) return std::unexpected(body.error());
    r.body = std::move(*body);
    return r;
  }
  r.framing = Response::Framing::UntilClose;
  for (;;) {
    auto more = fill(deadline);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
  }
  r.body = std::move(buffer_);
  buffer_.clear();
  return r;
}

platform::Result<Response> Connection::RoundTrip(const ClientRequest& request, std::chrono::milliseconds timeout) {
  if (auto sent = Send(request); !sent) return std::unexpected(sent.error());
  for (;;) {
    auto r = Read(request.method == "HEAD", timeout);
    if (!r || r->status >= 200) return r;
  }
}

bool Connection::WaitClosed(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  buffer_.clear();
  for (;;) {
    auto more = fill(deadline);
    if (!more) return more.error().message.starts_with("recv:");  // a reset ends it too
    if (!*more) return true;
    buffer_.clear();
  }
}

platform::Result<std::string> Connection::ReadUntilClosed(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    auto more = fill(deadline);
    if (!more && !more.error().message.starts_with("recv:")) return std::unexpected(more.error());
    if (!more || !*more) return std::exchange(buffer_, {});  // a reset ends it too
  }
}

platform::Result<Response> Fetch(std::uint16_t port, const ClientRequest& request, std::chrono::milliseconds timeout) {
  auto c = Connection::Open(port);
  if (!c) return std::unexpected(c.error());
  return c->RoundTrip(request, timeout);
}

}  // namespace support::http
