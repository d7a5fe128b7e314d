#include "controllers/feeds.h"

#include "controllers/atom.h"
#include "controllers/list_links.h"
#include "controllers/list_query.h"
#include "controllers/site_url.h"
#include "platform/text/ascii.h"
#include "router/response/text.h"
#include "server/server/server.h"

namespace controllers {

namespace {

using platform::text::EqualFoldASCII;

constexpr std::size_t kFeedEntries = 50;
constexpr std::string_view kFolder = "feeds/";  // where FeedPath puts every feed
constexpr std::string_view kSuffix = ".atom";

std::optional<ListQuery> feedQuery(std::string_view rest) {
  if (rest.size() <= kSuffix.size() || !EqualFoldASCII(rest.substr(rest.size() - kSuffix.size()), kSuffix))
    return std::nullopt;
  rest.remove_suffix(kSuffix.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) {
    if (EqualFoldASCII(rest, "all")) return ListQuery{};
    return QueryFor(rest, std::nullopt);
  }
  return QueryFor(rest.substr(0, slash), rest.substr(slash + 1));
}

std::string listTitle(const ListQuery& query, const Listed& listed) {
  if (!listed.tag) return query.category ? query.category->Plural : "All pages";
  if (!query.category) return listed.tag->Name;
  return listed.tag->Name + " in " + query.category->Plural;
}

}  // namespace

bool feedLists(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User*) {
  if (r.method != "GET") return false;
  auto query = feedQuery(std::string_view(r.path).substr(prefix.size()));
  if (!query) return false;
  // Only the newest pages are read: a feed never needs the rest of its list.
  auto listed = ReadNewest(*query, kFeedEntries);
  if (!listed) {
    response::Text(w, listed.error().status, listed.error().message);
    return true;
  }

  const model::Tag* tag = listed->tag ? &*listed->tag : nullptr;
  std::string self = FeedPath(query->category, tag);
  std::string list = ListPath(query->category, tag);
  FeedInfo feed;
  // The id names the list, not where it was fetched from.
  feed.id = "urn:talewell:feed:" + self.substr(kFolder.size(), self.size() - kFolder.size() - kSuffix.size());
  feed.title = listTitle(*query, *listed);
  if (const std::string& site = server::Main.Config.View.Title; !site.empty()) feed.title += " - " + site;
  feed.pageURL = server::Main.Config.View.PageURL;
  // Feed readers that ignore xml:base need absolute links. A Host that is
  // not a plain host[:port] never lands in the feed: then links stay
  // relative to a base relative to the feed itself. The feed's bytes differ
  // by address, so its ETag and its compressed copies do too.
  if (auto root = PublicRoot(r)) {
    feed.base = *root + "/";
    feed.selfHref = feed.base + self;
    feed.listHref = feed.base + list;
    if (feed.pageURL.starts_with('/') && !feed.pageURL.starts_with("//")) feed.pageURL = *root + feed.pageURL;
  } else {
    for (char c : self)
      if (c == '/') feed.base += "../";
    feed.selfHref = std::move(self);
    feed.listHref = list.empty() ? "./" : std::move(list);
  }

  w.Header().Set("Content-Type", "application/atom+xml; charset=utf-8");
  w.WriteHeader(200);
  w.Write(WriteAtom(feed, NewestEntries(listed->headers, kFeedEntries)));
  return true;
}

}  // namespace controllers
