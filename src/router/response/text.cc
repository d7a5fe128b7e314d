#include "router/response/text.h"

namespace response {

void Text(platform::http::ResponseWriter& w, int status, std::string_view text) {
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  // An error may be a passing one (a database that is busy or down, a
  // wiki that does not answer): no cache or crawler may keep it.
  if (status >= 400) w.Header().Set("Cache-Control", "no-store");
  w.WriteHeader(status);
  if (!text.empty()) w.Write(text);
}

}  // namespace response
