#include "controllers/crawlers.h"

#include <algorithm>
#include <map>
#include <optional>

#include "controllers/list_links.h"
#include "controllers/list_query.h"
#include "model/list_dates.h"
#include "platform/text/escape.h"
#include "router/response/text.h"
#include "server/server/server.h"

namespace controllers {

namespace {

bool exactly(std::string_view prefix, const router::Request& r) {
  return r.method == "GET" && r.path.size() == prefix.size();
}

void newer(std::optional<model::Time>& kept, std::optional<model::Time> time) {
  if (time && (!kept || *time > *kept)) kept = time;
}

}  // namespace

bool robotsText(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User*) {
  if (!exactly(prefix, r)) return false;
  // The sign-in page may be found; nothing else under /user/ is for crawlers.
  std::string text = "User-agent: *\nAllow: /\nDisallow: /user/\nAllow: /user/login\n";
  if (const std::string& url = server::Main.Config.Server.URL; !url.empty())
    text += "\nSitemap: " + url + "/sitemap.xml\n";
  response::Text(w, 200, text);
  return true;
}

bool sitemap(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User*) {
  // Sitemaps take absolute addresses only, and the Host of a request is not
  // to be trusted with them.
  const std::string& root = server::Main.Config.Server.URL;
  if (!exactly(prefix, r) || root.empty()) return false;
  auto& db = *server::Main.DB;
  auto categories = model::NewestListedEdits(db);
  if (!categories) {
    response::Text(w, 500, categories.error().message);
    return true;
  }
  auto tags = model::NewestTagEdits(db);
  if (!tags) {
    response::Text(w, 500, tags.error().message);
    return true;
  }

  // Path -> newest edit; ordered, so that the document is the same for the
  // same archive. Two tags sharing a name share their lists.
  std::map<std::string, std::optional<model::Time>> lists;
  std::optional<model::Time> newest;
  lists["/"];
  lists["/tags/"];
  for (const auto& c : model::PageCategories) lists["/" + ListPath(&c, nullptr)];
  for (const model::CategoryEdit& e : *categories) {
    newer(newest, e.Newest);
    if (const model::PageCategory* c = CategoryByKey(e.Category)) newer(lists["/" + ListPath(c, nullptr)], e.Newest);
  }
  newer(lists["/"], newest);
  for (const model::TagEdit& e : *tags) {
    if (!HookReaches(e.Tag)) continue;
    newer(lists["/" + ListPath(nullptr, &e.Tag)], e.Newest);
    if (const model::PageCategory* c = CategoryByKey(e.Category)) newer(lists["/" + ListPath(c, &e.Tag)], e.Newest);
  }

  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  for (const auto& [path, time] : lists) {
    out += "<url><loc>";
    platform::text::AppendXML(out, root + path);
    out += "</loc>";
    if (time) {
      char buf[model::RFC3339Size];
      out += "<lastmod>";
      out += model::FormatRFC3339(*time, buf);
      out += "</lastmod>";
    }
    out += "</url>\n";
  }
  out += "</urlset>\n";
  w.Header().Set("Content-Type", "application/xml; charset=utf-8");
  w.WriteHeader(200);
  w.Write(out);
  return true;
}

}  // namespace controllers
