#include "controllers/listcontroller.h"

#include <algorithm>

#include <boost/json/monotonic_resource.hpp>

#include "model/header.h"
#include "model/tag.h"
#include "router/response/text.h"
#include "server/server/server.h"
#include "view/renderer.h"
#include "viewmodel/pagelist.h"

namespace controllers {

router::Router ListController;

namespace {

void answer(router::ResponseWriter& w, const platform::Result<std::vector<model::Header>>& headers,
            viewmodel::PageList& page) {
  if (!headers) {
    response::Text(w, 500, headers.error().message);
    return;
  }
  boost::json::monotonic_resource storage;
  view::Render(w, "index", 200, page.ToValue(&storage));
}

}  // namespace

bool listIndex(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User* user) {
  if (r.method != "GET" || r.path.size() > prefix.size()) return false;

  auto headers = model::ListHeaders(*server::Main.DB);
  viewmodel::PageList page;
  if (headers) page.Headers = std::move(*headers);
  page.Categories = model::PageCategories;
  page.Setup(user, server::Main.Config.View.Title);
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
    platform::Result<std::vector<model::Header>> headers;
    if (tagName.empty()) {
      headers = model::ListHeadersByCategory(db, category.Key);
    } else {
      auto tag = model::FindTag(db, "name", tagName);
      if (!tag) {
        response::Text(w, 404, tag.error().message);
        return true;
      }
      headers = model::ListHeadersByTag(db, category.Key, &*tag);
    }

    viewmodel::PageList page;
    if (headers) page.Headers = std::move(*headers);
    page.ActiveCategory = category;
    page.Categories = model::PageCategories;
    page.Setup(user, server::Main.Config.View.Title);
    answer(w, headers, page);
    return true;
  };
}

}  // namespace controllers
