#include "platform/http/plain_answer.h"

#include <fmt/format.h>

namespace platform::http {

void WriteAnswer(ResponseWriter& w, int status, std::string_view contentType, std::string_view body) {
  w.Header().Set("Content-Type", contentType);
  w.WriteHeader(status);
  if (!body.empty()) w.Write(body);
}

void WritePlainError(ResponseWriter& w, int status, std::string_view text) {
  w.Header().Set("Content-Type", kPlainText);
  w.Header().Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  w.Write(std::string(text) + "\n");
}

std::string PlainAnswerBytes(int status, std::string_view text, bool forHead) {
  std::string body = std::to_string(status) + " " + std::string(text);
  return fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nConnection: close\r\nContent-Length: {}\r\n\r\n{}", status,
                     text, kPlainText, body.size(), forHead ? "" : body);
}

}  // namespace platform::http
