#include "router/response/text.h"

#include "platform/http/plain_answer.h"

namespace response {

void Answer(platform::http::ResponseWriter& w, int status, std::string_view contentType, std::string_view body) {
  // An error may be a passing one (a database that is busy or down, a
  // wiki that does not answer): no cache or crawler may keep it.
  if (status >= 400) w.Header().Set("Cache-Control", "no-store");
  platform::http::WriteAnswer(w, status, contentType, body);
}

}  // namespace response
