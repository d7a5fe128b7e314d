// Response cookies (Set-Cookie).
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/http/response_writer.h"

namespace platform::http {

struct Cookie {
  std::string name;
  std::string value;
  std::string path;
  std::optional<std::chrono::system_clock::time_point> expires;
  bool httpOnly = false;
  bool secure = false;     // sent over HTTPS only
  std::string sameSite{};  // "Lax", "Strict", "None"; empty sends no attribute
};

// The Set-Cookie field value, e.g. "sessid=ab; Path=/; Expires=...; HttpOnly".
std::string FormatCookie(const Cookie& cookie);

void SetCookie(ResponseWriter& w, const Cookie& cookie);

}  // namespace platform::http
