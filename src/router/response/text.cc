#include "router/response/text.h"

namespace response {

void Text(platform::http::ResponseWriter& w, int status, std::string_view text) {
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.WriteHeader(status);
  if (!text.empty()) w.Write(text);
}

}  // namespace response
