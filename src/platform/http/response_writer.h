// Where a handler writes its response. The server layer's writer streams to
// the connection; tests use a recording one.
#pragma once

#include <string_view>

#include "platform/http/headers.h"

namespace platform::http {

class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;

  // The response headers; changes after WriteHeader have no effect.
  virtual Headers& Header() = 0;

  // Sends the status line and headers. Only the first call counts; Write
  // without it sends 200.
  virtual void WriteHeader(int status) = 0;

  // Appends to the body; may block while the client is slow. Returns false
  // once the client is gone, after which further writes are dropped.
  virtual bool Write(std::string_view bytes) = 0;
};

}  // namespace platform::http
