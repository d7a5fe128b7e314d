// The answers written whole, without a template: a type, a status and a
// body. The server's own errors (a request it cannot read, a file it cannot
// serve, a handler that failed) are plain text and never sniffed.
#pragma once

#include <string>
#include <string_view>

#include "platform/http/response_writer.h"

namespace platform::http {

inline constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

// The content type, the status, then the body exactly.
void WriteAnswer(ResponseWriter& w, int status, std::string_view contentType, std::string_view body);

// The text as a plain-text error, with a line end after it.
void WritePlainError(ResponseWriter& w, int status, std::string_view text);

// The whole answer to a request the connection could not read, status line
// included, which closes the connection. A response to HEAD never has a
// body (the client reads none), so for one the head goes alone, with the
// length a GET would have had.
std::string PlainAnswerBytes(int status, std::string_view text, bool forHead);

}  // namespace platform::http
