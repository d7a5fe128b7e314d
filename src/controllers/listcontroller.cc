#include "controllers/listcontroller.h"

#include <algorithm>

#include "controllers/list_links.h"
#include "controllers/list_pages.h"
#include "controllers/site_url.h"
#include "model/header_share.h"
#include "model/tag.h"
#include "model/tag_index.h"
#include "router/response/text.h"
#include "server/server/server.h"
#include "view/kept_pages.h"
#include "viewmodel/pagelist.h"

namespace controllers {

router::Router ListController;

namespace {

// Lists read alike by many (the index, above all) are rendered once per
// change of what they show.
view::KeptPages<viewmodel::PageList> keptLists(64, 16 << 20);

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
platform::Result<void> linkTags(viewmodel::PageList& page) {
  page.TagLinks.assign(page.Headers.size(), {});
  bool any = false;
  for (const model::Header& h : page.Headers) any = any || h.PrimaryTag;
  if (!any) return {};
  auto disabled = model::DisabledTagIDs(*server::Main.DB);
  if (!disabled) return std::unexpected(disabled.error());
  for (std::size_t i = 0; i < page.Headers.size(); ++i) {
    const auto& tag = page.Headers[i].PrimaryTag;
    page.TagLinks[i].Linked = tag && HookReaches(*tag) &&
                              !std::binary_search(disabled->begin(), disabled->end(), tag->ID);
  }
  return {};
}

void answer(router::ResponseWriter& w, const platform::Result<model::HeaderList>& headers,
            viewmodel::PageList& page) {
  if (!headers) {
    response::Text(w, 500, headers.error().message);
    return;
  }
  if (auto linked = linkTags(page); !linked) {
    response::Text(w, 500, linked.error().message);
    return;
  }
  keptLists.Render(w, "index", 200, std::move(page));
}

}  // namespace

view::KeptStats KeptListStats() { return keptLists.Look(); }

bool listIndex(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User* user) {
  if (r.method != "GET" || r.path.size() > prefix.size()) return false;

  viewmodel::PageList page;
  fillFrame(page, "");
  page.FeedURL = "/" + FeedPath(nullptr, nullptr);
  page.Setup(user, server::Main.Config.View.Title);
  auto paged = ReadListPage(r, page, nullptr, nullptr);
  auto headers = paged ? std::move(*paged) : model::ListHeaders(*server::Main.DB);
  if (headers) page.Headers = std::move(*headers);
  answer(w, headers, page);
  return true;
}

router::FunctionHandlerFunc listFiltered(model::PageCategory category) {
  return [category = std::move(category)](std::string_view prefix, router::ResponseWriter& w, router::Request& r,
                                          auth::User* user) {
    if (r.method != "GET") return false;
    // Only one path segment may follow the prefix.
    auto lastSlash = r.path.rfind('/');
    if (lastSlash != std::string::npos && lastSlash >= prefix.size()) return false;

    // Links carry a tag's name with spaces written as "_".
    std::string tagName = r.path.substr(prefix.size());
    // Crawlers look for these at the root; the site answers them itself.
    if (prefix.size() == 1 && (tagName == "robots.txt" || tagName == "sitemap.xml")) return false;
    std::replace(tagName.begin(), tagName.end(), '_', ' ');

    auto& db = *server::Main.DB;
    const model::PageCategory* listCategory = category.Key.empty() ? nullptr : &category;
    std::optional<model::Tag> tag;
    if (!tagName.empty()) {
      auto found = model::FindTag(db, "name", tagName);
      if (!found) {
        response::Text(w, 404, found.error().message);
        return true;
      }
      tag = std::move(*found);
    }
    const model::Tag* listTag = tag ? &*tag : nullptr;

    viewmodel::PageList page;
    page.ActiveCategory = category;
    // One address per list, whatever the path's letter case or escapes (or
    // /tags/ before the name).
    fillFrame(page, ListPath(listCategory, listTag));
    page.FeedURL = "/" + FeedPath(listCategory, listTag);
    page.Setup(user, server::Main.Config.View.Title);
    auto paged = ReadListPage(r, page, listCategory, listTag);
    auto headers = paged ? std::move(*paged)
                   : listTag ? model::ListHeadersByTag(db, category.Key, listTag)
                             : model::ListHeadersByCategory(db, category.Key);
    if (headers) page.Headers = std::move(*headers);
    if (tag) page.ListedTag = std::move(*tag);
    answer(w, headers, page);
    return true;
  };
}

}  // namespace controllers
