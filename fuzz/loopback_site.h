// The one place where the request target meets the HTTP server: a real
// platform::http::Server on a loopback port, driven through its public
// interface only, so that the bytes a request target sends go through the
// server's own request parser and come back from its own response writer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/http/server.h"

namespace fuzzing {

class LoopbackSite {
 public:
  // Starts serving `handler` on an I/O thread of its own; aborts when the
  // server cannot listen.
  explicit LoopbackSite(platform::http::Handler handler);
  ~LoopbackSite();

  // Sends the bytes on a new connection, half-closes it, and returns every
  // byte the server wrote until it closed the connection.
  std::string Exchange(std::string_view request) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace fuzzing
