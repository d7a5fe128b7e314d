// A small HTTP/1.x client over loopback for tests: send raw bytes or a
// simple request on a kept-alive connection, then read and parse responses
// (Content-Length, chunked and close-delimited bodies). Every read has a
// timeout so that a broken server fails a test instead of hanging it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace support::http {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct ClientRequest {
  std::string method = "GET";
  std::string target = "/";
  Fields headers;         // Host is added when absent
  std::string body;       // Content-Length is added when non-empty and absent
  unsigned version = 11;  // 10 or 11
};

struct Response {
  enum class Framing { None, Length, Chunked, UntilClose };

  unsigned version = 11;
  int status = 0;
  std::string reason;
  Fields headers;
  std::string body;
  Framing framing = Framing::None;

  // The first value of the field (names compare without regard to case),
  // or "" when absent.
  std::string_view Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

inline constexpr std::chrono::milliseconds kDefaultTimeout{5000};

class Connection {
 public:
  static platform::Result<Connection> Open(std::uint16_t port, const std::string& host = "127.0.0.1");

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  ~Connection();

  platform::Result<void> SendRaw(std::string_view bytes);
  platform::Result<void> Send(const ClientRequest& request);

  // Reads one response. forHead: it answers a HEAD request, so no body follows.
  // Interim (1xx) responses are returned like any other.
  platform::Result<Response> Read(bool forHead = false, std::chrono::milliseconds timeout = kDefaultTimeout);

  // Send, then Read, skipping interim responses.
  platform::Result<Response> RoundTrip(const ClientRequest& request,
                                       std::chrono::milliseconds timeout = kDefaultTimeout);

  // True when the server ends the connection (end of stream or a reset)
  // within the timeout; bytes that arrive meanwhile are dropped.
  bool WaitClosed(std::chrono::milliseconds timeout = kDefaultTimeout);

  // What the server still sends until it ends the connection (end of stream
  // or a reset); an error when it does not end it within the timeout.
  platform::Result<std::string> ReadUntilClosed(std::chrono::milliseconds timeout = kDefaultTimeout);

  // Stops sending (a half close); responses can still be read.
  void ShutdownWrite();
  void Close();
  // Closes with a reset (RST) instead of an orderly end.
  void Reset();

 private:
  explicit Connection(int fd) : fd_(fd) {}
  // Appends what arrives before the deadline; false on timeout, end or error.
  platform::Result<bool> fill(std::chrono::steady_clock::time_point deadline);
  platform::Result<std::string> readLine(std::chrono::steady_clock::time_point deadline);
  platform::Result<std::string> readExactly(std::size_t n, std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  std::string buffer_;  // received, not yet parsed
};

// One request on a fresh connection, which is closed afterwards.
platform::Result<Response> Fetch(std::uint16_t port, const ClientRequest& request,
                                 std::chrono::milliseconds timeout = kDefaultTimeout);

}  // namespace support::http
