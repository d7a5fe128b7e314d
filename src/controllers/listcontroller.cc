#include "controllers/listcontroller.h"

#include <algorithm>

#include "controllers/cache_marks.h"
#include "controllers/list_links.h"
#include "controllers/list_pages.h"
#include "controllers/list_query.h"
#include "controllers/site_url.h"
#include "model/tag.h"
#include "model/tag_index.h"
#include "router/response/text.h"
#include "server/server/server.h"

namespace controllers {

router::Router ListController;

namespace {

// What every list shows besides its headers. `path` is the list's own
// address, from the site's root ("stories/Dark_Forest").
void fillFrame(viewmodel::PageList& page, const std::string& path) {
  page.Categories = model::PageCategories;
  // Only an absolute address is a canonical one to search engines, and a
  // page's address is not taken from the request's Host.
  if (const std::string& root = server::Main.Config.Server.URL; !root.empty()) page.Canonical = root + "/" + path;
  if (auto parts = SplitPageURL(server::Main.Config.View.PageURL)) {
    page.LinkPages = true;
    page.PageURLBefore = parts->first;
    page.PageURLAfter = parts->second;
  }
}

// A tag chip links only where the tag's list answers: not for a disabled
// tag, nor for a name its link cannot carry.
platform::Result<void> linkTags(Caches& caches, viewmodel::PageList& page) {
  page.TagLinks.assign(page.Headers.size(), {});
  bool any = false;
  for (const model::Header& h : page.Headers) any = any || h.PrimaryTag;
  if (!any) return {};
  auto disabled = model::SharedDisabledTagIDs(*server::Main.DB, caches.DisabledTagRuns);
  if (!disabled) return std::unexpected(disabled.error());
  for (std::size_t i = 0; i < page.Headers.size(); ++i) {
    const auto& tag = page.Headers[i].PrimaryTag;
    page.TagLinks[i].Linked =
        tag && HookReaches(*tag) && !std::binary_search(disabled->begin(), disabled->end(), tag->ID);
  }
  return {};
}

// Reads the list the query names (the whole of it, or the page of a long
// one that the request names) and renders it in its frame.
void answer(Caches& caches, router::ResponseWriter& w, router::Request& r, const ListQuery& query,
            viewmodel::PageList& page, auth::User* user) {
  const model::SliceCursor cursor = PageCursor(r);
  auto listed = ReadPage(query, cursor, static_cast<std::size_t>(server::Main.Config.View.ListPage), caches.ListRuns);
  if (!listed) {
    response::Text(w, listed.error().status, listed.error().message);
    return;
  }
  const model::Tag* tag = listed->tag ? &*listed->tag : nullptr;
  // One address per list, whatever the path's letter case or escapes (or
  // /tags/ before the name).
  fillFrame(page, ListPath(query.category, tag));
  page.FeedURL = "/" + FeedPath(query.category, tag);
  page.Setup(user, server::Main.Config.View.Title);
  MarkPageForCaches(w, user);
  LinkPages(page, query, *listed, cursor);
  page.Headers = std::move(listed->headers);
  if (listed->tag) page.ListedTag = std::move(*listed->tag);
  if (auto linked = linkTags(caches, page); !linked) {
    response::Text(w, 500, linked.error().message);
    return;
  }
  caches.KeptLists.Render(w, "index", 200, std::move(page));
}

}  // namespace

router::FunctionHandlerFunc listIndex(Caches& caches) {
  return [&caches](std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User* user) {
    if (r.method != "GET" || r.path.size() > prefix.size()) return false;

    viewmodel::PageList page;
    answer(caches, w, r, ListQuery{}, page, user);
    return true;
  };
}

router::FunctionHandlerFunc listFiltered(Caches& caches, model::PageCategory category) {
  return [&caches, category = std::move(category)](std::string_view prefix, router::ResponseWriter& w,
                                                   router::Request& r, auth::User* user) {
    if (r.method != "GET") return false;
    // Only one path segment may follow the prefix.
    auto lastSlash = r.path.rfind('/');
    if (lastSlash != std::string::npos && lastSlash >= prefix.size()) return false;

    // Links carry a tag's name with spaces written as "_".
    std::string tagName = r.path.substr(prefix.size());
    // Crawlers look for these at the root; the site answers them itself.
    if (prefix.size() == 1 && (tagName == "robots.txt" || tagName == "sitemap.xml")) return false;
    std::replace(tagName.begin(), tagName.end(), '_', ' ');

    ListQuery query{category.Key.empty() ? nullptr : &category, std::nullopt};
    if (!tagName.empty()) query.tagName = std::move(tagName);
    viewmodel::PageList page;
    page.ActiveCategory = category;
    answer(caches, w, r, query, page, user);
    return true;
  };
}

}  // namespace controllers
