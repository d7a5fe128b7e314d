#include "controllers/listcontroller.h"

#include <algorithm>

#include "controllers/list_links.h"
#include "controllers/list_pages.h"
#include "model/header_share.h"
#include "model/tag.h"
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

void answer(router::ResponseWriter& w, const platform::Result<model::HeaderList>& headers,
            viewmodel::PageList& page) {
  if (!headers) {
    response::Text(w, 500, headers.error().message);
    return;
  }
  keptLists.Render(w, "index", 200, std::move(page));
}

}  // namespace

view::KeptStats KeptListStats() { return keptLists.Look(); }

bool listIndex(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User* user) {
  if (r.method != "GET" || r.path.size() > prefix.size()) return false;

  viewmodel::PageList page;
  page.Categories = model::PageCategories;
  page.FeedURL = "/" + FeedPath(nullptr, nullptr);
  page.Setup(user, server::Main.Config.View.Title);
  auto paged = ReadListPage(r, page, nullptr, nullptr);
  auto headers = paged ? std::move(*paged) : model::ShareHeaders(*server::Main.DB);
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
    page.Categories = model::PageCategories;
    page.FeedURL = "/" + FeedPath(listCategory, listTag);
    page.Setup(user, server::Main.Config.View.Title);
    auto paged = ReadListPage(r, page, listCategory, listTag);
    auto headers = paged ? std::move(*paged)
                   : listTag ? model::ShareHeadersByTag(db, category.Key, listTag)
                             : model::ShareHeadersByCategory(db, category.Key);
    if (headers) page.Headers = std::move(*headers);
    answer(w, headers, page);
    return true;
  };
}

}  // namespace controllers
