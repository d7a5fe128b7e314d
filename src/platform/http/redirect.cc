#include "platform/http/redirect.h"

#include <string>

#include "platform/http/status.h"
#include "platform/text/escape.h"

namespace platform::http {

void Redirect(ResponseWriter& w, const Request& r, std::string_view location, int status) {
  w.Header().Set("Location", location);
  bool withBody = (r.method == "GET" || r.method == "HEAD") && !w.Header().Has("Content-Type");
  if (withBody) w.Header().Set("Content-Type", "text/html; charset=utf-8");
  w.WriteHeader(status);
  if (withBody && r.method == "GET") {
    std::string body = "<a href=\"";
    text::AppendHTML(body, location);
    body += "\">" + std::string(StatusText(status)) + "</a>.\n";
    w.Write(body);
  }
}

}  // namespace platform::http
