#include <fmt/format.h>

#include "platform/http/encoding_writer.h"
#include "platform/http/server.h"
#include "router/router.h"

namespace router {

platform::Result<void> Router::Listen(const std::string& host, std::int64_t port,
                                      platform::http::EncodingCaches& encoding, unsigned lanes,
                                      const std::function<void(platform::http::Server&)>& listening) const {
  // The timeouts are the server's defaults: 5 s to read a request, 10 s to
  // write the response, 120 s idle between kept-alive requests.
  platform::http::ServerOptions options;
  options.host = host;
  options.port = port;
  options.ioThreads = lanes;
  // Every response passes the encoding layer: pages get their ETag and go
  // out compressed when the client takes a coding.
  platform::http::Server server(std::move(options),
                                platform::http::WithEncoding([this](auto& w, auto& r) { ServeHTTP(w, r); }, encoding));
  if (auto bound = server.Listen(); !bound) return bound;
  if (listening) listening(server);
  return server.Serve();
}

}  // namespace router
