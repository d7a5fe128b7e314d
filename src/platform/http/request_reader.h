// Reading one request off the connection's bytes: Beast's parser fills our
// Request straight from its callbacks, and the framing rules a server must
// hold to (one Host, no Transfer-Encoding but a lone chunked, never both
// framings) are checked once the header is in. Knows nothing of sockets: the
// connection reads into Buffer() and calls Parse.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include <boost/beast/core/flat_buffer.hpp>

#include "platform/http/net.h"
#include "platform/http/request.h"

namespace platform::http {

class RequestParser;

class RequestReader {
 public:
  struct Limits {
    std::size_t maxHeaderBytes;
    std::size_t maxBodyBytes;
  };

  enum class Step {
    NeedMore,        // read more bytes, then Parse again
    Complete,        // the request is whole
    BodyTooLarge,    // the header is whole, the body is over the limit and is not read
    BadRequest,      // answer 400 and close
    HeaderTooLarge,  // answer 431 and close
  };

  explicit RequestReader(Limits limits);
  ~RequestReader();

  // Starts on the next request, which is filled into `request`.
  void Begin(Request& request);
  Step Parse();

  // Once the header is in: whether the connection may carry another request.
  bool KeepAlive() const { return keepAlive_; }
  // True once, when the client waits for "100 Continue" before its body.
  bool TakeContinue();
  // Whether the request being read is a HEAD, as far as its bytes tell: an
  // answer to it, even a refusal, must carry no body.
  bool ForHead() const;
  // When the header was complete; the write deadline counts from it.
  std::optional<Clock::time_point> HeaderAt() const { return headerAt_; }

  boost::beast::flat_buffer& Buffer() { return buffer_; }
  bool Buffered() const { return buffer_.size() > 0; }
  // Gives back what a large request grew; bytes of a next request stay.
  void Release();

 private:
  bool checkHeader();

  // Beast's parser reads one message only, so each request has a new one,
  // built in memory kept by the thread for the next.
  struct ParserRelease {
    void operator()(RequestParser* parser) const;
  };

  Limits limits_;
  boost::beast::flat_buffer buffer_;
  std::unique_ptr<RequestParser, ParserRelease> parser_;
  Request* request_ = nullptr;
  bool headerChecked_ = false;
  bool keepAlive_ = true;
  bool continuePending_ = false;
  std::optional<Clock::time_point> headerAt_;
};

}  // namespace platform::http
