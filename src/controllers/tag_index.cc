#include "controllers/tag_index.h"

#include "controllers/cache_marks.h"
#include "controllers/list_links.h"
#include "model/tag_index.h"
#include "router/response/text.h"
#include "server/server/server.h"
#include "view/renderer.h"
#include "viewmodel/tagindex.h"

namespace controllers {

bool tagIndex(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User* user) {
  if (r.method != "GET" || r.path.size() > prefix.size()) return false;
  auto tags = model::ListTagCounts(*server::Main.DB);
  if (!tags) {
    response::Text(w, 500, tags.error().message);
    return true;
  }
  viewmodel::TagIndex page;
  page.Categories = model::PageCategories;
  page.Tags.reserve(tags->size());
  for (model::TagCount& t : *tags) {
    bool linked = HookReaches(t.Tag);
    page.Tags.push_back({std::move(t.Tag), t.Pages, linked});
  }
  page.Setup(user, server::Main.Config.View.Title);
  MarkPageForCaches(w, user);
  view::Render(w, "tags", 200, page.ToValue());
  return true;
}

}  // namespace controllers
