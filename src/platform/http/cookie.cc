#include "platform/http/cookie.h"

#include "platform/http/date.h"

namespace platform::http {

std::string FormatCookie(const Cookie& c) {
  std::string out = c.name + "=" + c.value;
  if (!c.path.empty()) out += "; Path=" + c.path;
  if (c.expires) out += "; Expires=" + FormatHTTPDate(*c.expires);
  if (c.httpOnly) out += "; HttpOnly";
  if (c.secure) out += "; Secure";
  if (!c.sameSite.empty()) out += "; SameSite=" + c.sameSite;
  return out;
}

void SetCookie(ResponseWriter& w, const Cookie& cookie) { w.Header().Add("Set-Cookie", FormatCookie(cookie)); }

}  // namespace platform::http
