// The response writer the server hands to handlers: it frames the body
// (Content-Length for small bodies, chunked or close-delimited streaming for
// large ones), fills in Date and a sniffed Content-Type, and drops bodies
// where HTTP allows none. It knows nothing of sockets: finished bytes go to a
// ResponseSink, which the connection implements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/headers.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace platform::http {

class ResponseSink {
 public:
  virtual ~ResponseSink() = default;

  // Queues bytes for the wire and takes them out of `bytes` (which may come
  // back holding a spare buffer, empty). Blocks while the previous piece is
  // still being written; false once the connection is gone.
  virtual bool Send(std::string& bytes) = 0;

  // The last bytes of the response; the connection ends after them when
  // closeAfter is set. Does not wait for them to be written.
  virtual void Finish(std::string& bytes, bool closeAfter) = 0;
};

class ServerResponseWriter final : public ResponseWriter {
 public:
  // Bodies up to this size are held back and sent with a Content-Length;
  // beyond it the response streams.
  static constexpr std::size_t kBufferLimit = 64 * 1024;

  explicit ServerResponseWriter(ResponseSink& sink) : sink_(sink) {}

  // Prepares for the next request on the connection. keepAlive: whether the
  // connection may carry another request after this one.
  void Reset(const Request& request, bool keepAlive);

  Headers& Header() override { return headers_; }
  void WriteHeader(int status) override;
  bool Write(std::string_view bytes) override;

  // After the handler returned: sends what is left and ends the response.
  void Finish();
  // After the handler failed: a plain 500 when nothing was sent yet, else
  // the connection is cut since the response cannot be completed.
  void Abort();

 private:
  enum class Framing { None, Length, Chunked, UntilClose };

  bool bodyAllowed() const;
  void commit(bool last);
  void appendHead();
  void appendChunk(std::string_view bytes);

  ResponseSink& sink_;
  Headers headers_;
  std::string body_;  // body held back until the head is sent
  std::string wire_;  // bytes ready for the sink
  int status_ = 0;    // 0 until WriteHeader
  unsigned version_ = 11;
  bool head_ = false;
  bool keepAlive_ = true;
  bool committed_ = false;  // the head has gone to the sink
  bool gone_ = false;
  bool closeAfter_ = false;
  Framing framing_ = Framing::None;
  std::optional<std::uint64_t> declaredLength_;
  std::uint64_t bodyBytes_ = 0;  // body bytes the handler wrote
};

}  // namespace platform::http
