// The HTTP/1.1 server: a few I/O lanes carry every connection
// asynchronously and run the handlers too, each as a task right after its
// request was read, so that a quick request never waits for a hand-over
// between threads. Responses are queued and written by the connection, so no
// handler waits for a client; a handler that waits on a peer (the wiki, the
// database) suspends, and its lane's thread serves on. A thread of its own
// accepts connections.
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
  std::string host;                               // "" listens on all interfaces
  std::int64_t port = 0;                          // 0 picks a free port; outside 0..65535 Listen fails
  std::chrono::milliseconds readTimeout{5000};    // the whole request, once it has begun
  std::chrono::milliseconds writeTimeout{10000};  // the response, from when the request headers are read
  std::chrono::milliseconds idleTimeout{120000};  // waiting for the next request on a kept-alive connection
  unsigned ioThreads = 0;                         // 0: half the cores (handlers run on them too)
  std::size_t maxHeaderBytes = 1 << 20;           // larger request headers get 431
  // A larger body is not read: the handler runs with Request::bodyTooLarge
  // set, and the connection closes after the response.
  std::size_t maxFormBodyBytes = 10 << 20;
  // Response bytes a connection holds unwritten, at most: a handler that
  // outruns its client by more loses the response and the connection.
  std::size_t maxQueuedBytes = 32 << 20;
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

  // Serves until Stop; returns the error that ended serving, if any, once
  // the handlers still running have returned.
  Result<void> Serve();

  // Ends Serve; may be called from any thread, also before Serve.
  void Stop();

  // Stops accepting, lets the responses in flight be written for the write
  // timeout at most (requests that come meanwhile on open connections are
  // answered too, with Connection: close), then ends Serve as Stop does.
  // Returns how many were still unfinished then. Blocks; call it from
  // another thread than Serve's.
  std::size_t Drain();

  // Threads running handlers now: one per lane (for tests and benchmarks).
  std::size_t ThreadCount() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::http
