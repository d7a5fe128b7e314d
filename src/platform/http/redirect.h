#pragma once

#include <string_view>

#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace platform::http {

// Answers with the status and a Location header. GET and HEAD also get a
// tiny HTML body naming the target, so that a client that does not follow
// redirects still shows where to go.
void Redirect(ResponseWriter& w, const Request& r, std::string_view location, int status);

}  // namespace platform::http
