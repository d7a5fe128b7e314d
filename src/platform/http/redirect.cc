#include "platform/http/redirect.h"

#include <string>

#include "platform/http/status.h"

namespace platform::http {

std::string HTMLEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

void Redirect(ResponseWriter& w, const Request& r, std::string_view location, int status) {
  w.Header().Set("Location", location);
  bool withBody = (r.method == "GET" || r.method == "HEAD") && !w.Header().Has("Content-Type");
  if (withBody) w.Header().Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(status);
  if (withBody && r.method == "GET") {
    std::string escaped = HTMLEscape(location);
    w.Write("<a href=\"" + escaped + "\">" + std::string(StatusText(status)) + "</a>.\n");
  }
}

}  // namespace platform::http
