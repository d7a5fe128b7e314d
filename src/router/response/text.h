// The answers a handler writes whole, without a template: plain text, JSON
// and the like. Every one of them goes out through Answer.
#pragma once

#include <string_view>

#include "platform/http/plain_answer.h"
#include "platform/http/response_writer.h"

namespace response {

inline constexpr std::string_view kPlainText = platform::http::kPlainText;
inline constexpr std::string_view kJSON = "application/json; charset=utf-8";

// The content type, the status, then the body exactly. An error answer
// (4xx, 5xx) is marked never to be stored.
void Answer(platform::http::ResponseWriter& w, int status, std::string_view contentType, std::string_view body);

// A plain-text answer.
inline void Text(platform::http::ResponseWriter& w, int status, std::string_view text) {
  Answer(w, status, kPlainText, text);
}

}  // namespace response
