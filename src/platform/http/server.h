// The HTTP/1.1 server: a few I/O threads carry every connection
// asynchronously, and handlers run on a worker pool apart from them, so a
// handler that blocks (a slow wiki, a large file) never holds up others.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace platform::http {

using Handler = std::function<void(ResponseWriter&, Request&)>;

struct ServerOptions {
  std::string host;         // "" listens on all interfaces
  std::int64_t port = 0;    // 0 picks a free port; outside 0..65535 Listen fails
  std::chrono::milliseconds readTimeout{5000};    // the whole request, once it has begun
  std::chrono::milliseconds writeTimeout{10000};  // the response, from when the request headers are read
  std::chrono::milliseconds idleTimeout{120000};  // waiting for the next request on a kept-alive connection
  unsigned ioThreads = 0;                         // 0: one per core, at most 4
  std::size_t maxHeaderBytes = 1 << 20;           // larger request headers get 431
  // A larger body is not read: the handler runs with Request::bodyTooLarge
  // set, and the connection closes after the response.
  std::size_t maxFormBodyBytes = 10 << 20;
  unsigned minWorkers = 8;    // handler threads kept ready
  unsigned maxWorkers = 256;  // the pool grows up to this while every worker is busy
};

class Server {
 public:
  Server(ServerOptions options, Handler handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Resolves the host, binds and listens. The error names the address and
  // the system's reason ("listen tcp :8080: bind: Address already in use").
  Result<void> Listen();

  // The bound port, after Listen.
  std::uint16_t Port() const;

  // Serves until Stop; returns the error that ended serving, if any.
  Result<void> Serve();

  // Ends Serve; may be called from any thread, also before Serve.
  void Stop();

  // Threads of the handler pool alive now (for tests and benchmarks).
  std::size_t WorkerCount() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http
