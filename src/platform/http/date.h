// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT").
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

std::string FormatHTTPDate(std::chrono::system_clock::time_point t);

// Accepts the three forms HTTP allows: IMF-fixdate, RFC 850 and asctime.
std::optional<std::chrono::system_clock::time_point> ParseHTTPDate(std::string_view text);

}  // namespace platform::http
