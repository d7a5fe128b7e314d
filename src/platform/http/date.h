// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT").
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

// Whole seconds, the precision of HTTP dates. The system clock's own
// nanoseconds end in 2262 and begin in 1677, well inside the years 0000 to
// 9999 that a client may send.
using HTTPTime = std::chrono::sys_seconds;

std::string FormatHTTPDate(HTTPTime t);
inline std::string FormatHTTPDate(std::chrono::system_clock::time_point t) {
  return FormatHTTPDate(std::chrono::floor<std::chrono::seconds>(t));
}

// Accepts the three forms HTTP allows: IMF-fixdate, RFC 850 and asctime.
std::optional<HTTPTime> ParseHTTPDate(std::string_view text);

}  // namespace platform::http
