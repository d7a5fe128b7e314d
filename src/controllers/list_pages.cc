#include "controllers/list_pages.h"

#include "controllers/list_links.h"
#include "model/header_slice.h"
#include "server/server/server.h"

namespace controllers {

std::optional<platform::Result<model::HeaderList>> ReadListPage(router::Request& r, viewmodel::PageList& page,
                                                                const model::PageCategory* category,
                                                                const model::Tag* tag) {
  auto& db = *server::Main.DB;
  const auto perPage = static_cast<std::size_t>(server::Main.Config.View.ListPage);
  model::ListOf list{category ? std::string_view(category->Key) : std::string_view(), tag};
  auto longer = model::ListLongerThan(db, list, perPage);
  if (!longer) return std::unexpected(longer.error());
  if (!*longer) return std::nullopt;

  model::SliceCursor cursor;
  cursor.after = r.FormValue("after");
  if (cursor.after.empty()) cursor.before = r.FormValue("before");
  auto slice = model::ListHeadersSlice(db, list, cursor, perPage);
  if (!slice) return std::unexpected(slice.error());

  const std::string self = "/" + ListPath(category, tag);
  viewmodel::ListPager& pager = page.Pager;
  pager.Paged = true;
  pager.API = "/" + APIPath(category, tag);
  const auto& headers = slice->headers;
  auto before = [&](const std::string& id) { return self + "?before=" + PathSegment(id); };
  auto after = [&](const std::string& id) { return self + "?after=" + PathSegment(id); };
  if (!cursor.before.empty()) {
    if (slice->more) pager.Previous = before(headers.front().ID);
    // Nothing before the cursor: the list begins on its first page.
    if (slice->more || headers.empty()) pager.First = self;
    if (!headers.empty()) pager.Next = after(headers.back().ID);
  } else {
    if (!cursor.after.empty()) {
      pager.First = self;
      pager.Previous = before(headers.empty() ? cursor.after : headers.front().ID);
    }
    if (slice->more) pager.Next = after(headers.back().ID);
  }
  return model::HeaderList(std::move(slice->headers));
}

}  // namespace controllers
