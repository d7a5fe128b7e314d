#pragma once

#include <string_view>

#include "platform/http/response_writer.h"

namespace response {

// A plain-text answer: the content type, the status, then the text exactly.
// An error answer (4xx, 5xx) is marked never to be stored.
void Text(platform::http::ResponseWriter& w, int status, std::string_view text);

}  // namespace response
