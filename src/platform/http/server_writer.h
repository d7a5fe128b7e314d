// The response writer the server hands to handlers: it frames the body
// (Content-Length for small bodies, chunked or close-delimited streaming for
// large ones), fills in Date and a sniffed Content-Type, and drops bodies
// where HTTP allows none. It knows nothing of sockets: finished bytes go to a
// WireQueue (wire_queue.h), which the connection's response channel implements.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/headers.h"
#include "platform/http/open_file.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"
#include "platform/http/wire_queue.h"

namespace platform::http {

class ServerResponseWriter final : public ResponseWriter {
 public:
  // Bodies up to this size are held back and sent with a Content-Length;
  // beyond it the response streams.
  static constexpr std::size_t kBufferLimit = 64 * 1024;
  // File regions and shared buffers up to this size are copied into the
  // response, which then goes out in one write; larger ones are sent from
  // the file or the buffer.
  static constexpr std::uint64_t kCopyFileLimit = 16 * 1024;

  explicit ServerResponseWriter(WireQueue& out) : out_(out) {}

  // Prepares for the next request on the connection. keepAlive: whether the
  // connection may carry another request after this one. The request must
  // outlive the response.
  void Reset(const Request& request, bool keepAlive);

  // Gives back the memory a large response grew, once it is done.
  void Release();

  Headers& Header() override { return headers_; }
  void WriteHeader(int status) override;
  bool Write(std::string_view bytes) override;
  bool WriteFile(std::shared_ptr<const OpenFile> file, std::uint64_t offset, std::uint64_t length) override;
  // Larger buffers with a known length are queued by reference, after the
  // head; the rest takes the way through Write.
  bool WriteBuffer(std::shared_ptr<const std::string> bytes) override;

  // After the handler returned: sends what is left and ends the response.
  void Finish();
  // After the handler failed: a plain 500 when nothing was sent yet, else
  // the connection is cut since the response cannot be completed.
  void Abort();

 private:
  enum class Framing { None, Length, Chunked, UntilClose };

  bool bodyAllowed() const;
  // Counts body bytes, cut to a declared length; false when cut.
  bool count(std::uint64_t& length);
  void commit(bool last);
  // Sets a field the writer itself fills in: replaced in place when the
  // handler set it (`present`), else kept aside and written after the
  // handler's fields without the checks they take (its name and value are
  // the writer's own).
  void setOwn(std::string_view name, std::string_view value, bool present);
  void appendHead();
  void appendChunk(std::string_view bytes);

  WireQueue& out_;
  const Request* request_ = nullptr;
  Headers headers_;
  std::string body_;  // body held back until the head is sent
  std::string wire_;  // bytes ready for the queue
  int status_ = 0;    // 0 until WriteHeader
  unsigned version_ = 11;
  bool head_ = false;  // the request on the wire is a HEAD
  bool keepAlive_ = true;
  bool committed_ = false;  // the head has gone to the queue
  bool gone_ = false;       // the queue refused bytes: nothing more goes out
  bool closeAfter_ = false;
  Framing framing_ = Framing::None;
  std::optional<std::uint64_t> declaredLength_;
  std::uint64_t bodyBytes_ = 0;  // body bytes the handler wrote
  // The fields setOwn kept aside for the head being written: a length or
  // the chunked coding, a sniffed type, Date and Connection. The values are
  // constants, the thread's date text, or lengthText_.
  struct OwnField {
    std::string_view name, value;
  };
  std::array<OwnField, 4> own_{};
  std::size_t ownCount_ = 0;
  char lengthText_[24] = {};
};

}  // namespace platform::http
