// Reading one request off the connection's bytes into our Request: the head
// in one pass once it is in (request_head.h), then the body by its
// Content-Length or its chunks, with the limits and the rules a server must
// hold to (one Host in HTTP/1.1, keep-alive as the request asks). Knows
// nothing of sockets: the connection reads into Buffer() and calls Parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/beast/core/flat_buffer.hpp>

#include "platform/http/chunked_body.h"
#include "platform/http/net.h"
#include "platform/http/request.h"

namespace platform::http {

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
  enum class State { Head, Length, Chunked, Done, Stopped };

  Step readHead();
  Step readBody();
  Step stop(Step step);
  std::string_view bytes() const { return {static_cast<const char*>(buffer_.data().data()), buffer_.size()}; }

  Limits limits_;
  boost::beast::flat_buffer buffer_;
  Request* request_ = nullptr;
  State state_ = State::Head;
  Step stoppedAt_ = Step::BadRequest;  // what Parse answers once stopped short of a whole request
  // The head is parsed once with what the first read brought; when that was
  // not all of it, again only once its blank line is in, which is looked for
  // in the bytes that came since.
  bool headTried_ = false;
  std::size_t headScanned_ = 0;
  bool lineDone_ = false;        // the request line was parsed: request_->method holds
  std::uint64_t remaining_ = 0;  // of a body framed by Content-Length
  ChunkedBody chunks_;
  bool keepAlive_ = true;
  bool continuePending_ = false;
  std::optional<Clock::time_point> headerAt_;
};

}  // namespace platform::http
