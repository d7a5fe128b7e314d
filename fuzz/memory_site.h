// The server's own way from request bytes to response bytes, without a
// socket: the connection's request reader parses the bytes (its framing
// refusals included), the handler answers through the server's response
// writer, and a queue keeps exactly the bytes the writer would put on the
// wire. The connection's reading loop is followed step by step: pipelined
// requests are answered in order, and nothing is read after a response that
// closes the connection or after a refusal.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/server.h"

namespace fuzzing {

// One response, with what the server knew of its request.
struct Answer {
  std::string method;       // as parsed
  unsigned version = 11;    // as parsed
  bool keepAlive = true;    // the request allows another after it
  std::string wire;         // every byte the writer queued, file regions read in
  bool closeAfter = false;  // the writer ends the connection after it
  std::string fault;        // what the writer did wrong with the queue, if anything
  std::string thrown;       // what the handler threw, if it did
};

struct Exchange {
  std::vector<Answer> answers;
  // The request reader's refusal (400 or 431), which the connection answers
  // with a fixed text of its own and closes after.
  std::optional<int> refusal;
};

class MemorySite {
 public:
  struct Limits {
    std::size_t maxHeaderBytes;
    std::size_t maxBodyBytes;
  };

  MemorySite(platform::http::Handler handler, Limits limits);

  // Hands the bytes to the reader in pieces of the given sizes (the rest in
  // one last piece), as reads from a socket would; then the client is gone.
  Exchange Serve(std::string_view bytes, std::span<const std::size_t> pieces) const;

 private:
  platform::http::Handler handler_;
  Limits limits_;
};

}  // namespace fuzzing
