#include "controllers/api.h"

#include <charconv>

#include "controllers/header_json.h"
#include "controllers/list_links.h"
#include "controllers/list_query.h"
#include "platform/text/ascii.h"
#include "router/response/text.h"
#include "server/server/server.h"

namespace controllers {

namespace {

// A slice large enough for most tools in one answer, small enough that the
// first answers at once however big the archive is.
constexpr std::size_t kDefaultLimit = 1000;
constexpr std::size_t kMaxLimit = 5000;

std::optional<ListQuery> apiQuery(std::string_view rest) {
  if (platform::text::EqualFoldASCII(rest, "pages")) return ListQuery{};
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view hook = rest.substr(slash + 1);
  if (hook.empty()) return QueryFor(rest.substr(0, slash), std::nullopt);  // "{root}/"
  return QueryFor(rest.substr(0, slash), hook);
}

// The value of "limit": absent, or a whole number from 1 to kMaxLimit.
std::optional<std::size_t> limitOf(std::string_view text) {
  if (text.empty()) return kDefaultLimit;
  std::size_t limit = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
  if (error != std::errc() || end != text.data() + text.size() || limit < 1 || limit > kMaxLimit) return std::nullopt;
  return limit;
}

// The words of "q", split at ASCII white space.
std::vector<std::string> wordsOf(std::string_view q) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < q.size()) {
    std::size_t end = q.find_first_of(" \t\n\r\f\v", at);
    if (end == std::string_view::npos) end = q.size();
    if (end > at) words.emplace_back(q.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

void answer(router::ResponseWriter& w, int status, std::string_view json) {
  response::Answer(w, status, response::kJSON, json);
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
  auto limit = limitOf(r.FormValue("limit"));
  if (!limit) {
    answer(w, 400, ErrorJSON("limit must be a whole number from 1 to " + std::to_string(kMaxLimit)));
    return true;
  }
  const std::string_view q = r.FormValue("q");
  const std::vector<std::string> words = wordsOf(q);
  if (words.size() > model::kMaxSearchWords) {
    answer(w, 400, ErrorJSON("q takes at most " + std::to_string(model::kMaxSearchWords) + " words"));
    return true;
  }
  model::SliceCursor cursor;
  cursor.after = r.FormValue("after");
  auto listed = ReadSlice(*query, cursor, *limit, words);
  if (!listed) {
    answer(w, listed.error().status, ErrorJSON(listed.error().message));
    return true;
  }
  if (listed->more) {
    const model::Tag* tag = listed->tag ? &*listed->tag : nullptr;
    w.Header().Set("Link", "</" + APIPath(query->category, tag) + "?limit=" + std::to_string(*limit) +
                               (words.empty() ? "" : "&q=" + PathSegment(q)) +
                               "&after=" + PathSegment(listed->headers.back().ID) + ">; rel=\"next\"");
  }
  std::string body;
  body.reserve(256 * listed->headers.size() + 2);
  AppendHeadersJSON(body, listed->headers, server::Main.Config.View.PageURL);
  answer(w, 200, body);
  return true;
}

}  // namespace controllers
