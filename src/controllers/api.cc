#include "controllers/api.h"

#include "controllers/header_json.h"
#include "controllers/list_query.h"
#include "platform/text/ascii.h"
#include "server/server/server.h"

namespace controllers {

namespace {

std::optional<ListQuery> apiQuery(std::string_view rest) {
  if (platform::text::EqualFoldASCII(rest, "pages")) return ListQuery{};
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view hook = rest.substr(slash + 1);
  if (hook.empty()) return QueryFor(rest.substr(0, slash), std::nullopt);  // "{root}/"
  return QueryFor(rest.substr(0, slash), hook);
}

void answer(router::ResponseWriter& w, int status, std::string_view json) {
  w.Header().Set("Content-Type", "application/json; charset=utf-8");
  w.WriteHeader(status);
  w.Write(json);
}

}  // namespace

// The answer is the same for visitors and members: the user is not read.
bool apiLists(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User*) {
  // HEAD is left to the router's 404, as the page lists leave it.
  if (r.method == "HEAD") return false;
  auto query = apiQuery(std::string_view(r.path).substr(prefix.size()));
  if (!query) {
    answer(w, 404, ErrorJSON("Not Found: " + r.path));
    return true;
  }
  if (r.method != "GET") {
    w.Header().Set("Allow", "GET");
    answer(w, 405, ErrorJSON("Method Not Allowed"));
    return true;
  }
  auto listed = ReadList(*query);
  if (!listed) {
    answer(w, listed.error().status, ErrorJSON(listed.error().message));
    return true;
  }
  std::string body;
  body.reserve(256 * listed->headers.size() + 2);
  AppendHeadersJSON(body, listed->headers, server::Main.Config.View.PageURL);
  answer(w, 200, body);
  return true;
}

}  // namespace controllers
