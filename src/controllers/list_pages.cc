#include "controllers/list_pages.h"

#include "controllers/list_links.h"

namespace controllers {

model::SliceCursor PageCursor(router::Request& r) {
  model::SliceCursor cursor;
  cursor.after = r.FormValue("after");
  if (cursor.after.empty()) cursor.before = r.FormValue("before");
  return cursor;
}

void LinkPages(viewmodel::PageList& page, const ListQuery& query, const Listed& listed,
               const model::SliceCursor& cursor) {
  if (!listed.paged) return;
  const model::Tag* tag = listed.tag ? &*listed.tag : nullptr;
  const std::string self = "/" + ListPath(query.category, tag);
  viewmodel::ListPager& pager = page.Pager;
  pager.Paged = true;
  pager.API = "/" + APIPath(query.category, tag);
  const model::HeaderList& headers = listed.headers;
  auto before = [&](const std::string& id) { return self + "?before=" + PathSegment(id); };
  auto after = [&](const std::string& id) { return self + "?after=" + PathSegment(id); };
  if (!cursor.before.empty()) {
    if (listed.more) pager.Previous = before(headers.front().ID);
    // Nothing before the cursor: the list begins on its first page.
    if (listed.more || headers.empty()) pager.First = self;
    if (!headers.empty()) pager.Next = after(headers.back().ID);
  } else {
    if (!cursor.after.empty()) {
      pager.First = self;
      pager.Previous = before(headers.empty() ? cursor.after : headers.front().ID);
    }
    if (listed.more) pager.Next = after(headers.back().ID);
  }
}

}  // namespace controllers
