// Where a handler writes its response. The server layer's writer queues it
// for the connection; tests use a recording one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/headers.h"
#include "platform/http/open_file.h"
#include "platform/http/shared_body.h"

namespace platform::http {

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;

  // The response headers; changes after WriteHeader have no effect.
  virtual Headers& Header() = 0;

  // Sends the status line and headers. Only the first call counts; Write
  // without it sends 200.
  virtual void WriteHeader(int status) = 0;

  // Appends to the body. Never waits for the client. Returns false once the
  // client is gone, after which further writes are dropped.
  virtual bool Write(std::string_view bytes) = 0;

  // Appends length bytes of the file from offset to the body. This one reads
  // them and hands them to Write; the server's writer lets the connection
  // send them straight from the file once the bytes before them are out.
  // False once the client is gone or the file ends early.
  virtual bool WriteFile(std::shared_ptr<const OpenFile> file, std::uint64_t offset, std::uint64_t length);

  // Appends bytes that stay as they are and may be sent to many clients at
  // once (a coded page or file). This one hands them to Write; the server's
  // writer lets the connection send them from where they are, without a
  // copy of its own.
  virtual bool WriteBuffer(std::shared_ptr<const std::string> bytes);

  // Appends a body sent to many clients alike. This one hands its bytes to
  // Write; the encoding layer sends it without copying, hashing or
  // compressing it again.
  virtual bool WriteShared(std::shared_ptr<const SharedBody> body);
};

}  // namespace platform::http
