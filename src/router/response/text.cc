#include "router/response/text.h"

namespace response {

void Answer(platform::http::ResponseWriter& w, int status, std::string_view contentType, std::string_view body) {
  w.Header().Set("Content-Type", contentType);
  // An error may be a passing one (a database that is busy or down, a
  // wiki that does not answer): no cache or crawler may keep it.
  if (status >= 400) w.Header().Set("Cache-Control", "no-store");
  w.WriteHeader(status);
  if (!body.empty()) w.Write(body);
}

}  // namespace response
