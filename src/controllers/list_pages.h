// Lists of more than view.listPage pages, shown a page at a time: a phone
// cannot show tens of thousands of cards, nor a server send them to every
// reader.
#pragma once

#include "controllers/list_query.h"
#include "model/header_slice.h"
#include "router/router.h"
#include "viewmodel/pagelist.h"

namespace controllers {

// The page of the list that the request's "after" or "before" names (the
// first page without either).
model::SliceCursor PageCursor(router::Request& r);

// The links from a paged list's page to the others, into page.Pager; a
// whole list has none.
void LinkPages(viewmodel::PageList& page, const ListQuery& query, const Listed& listed,
               const model::SliceCursor& cursor);

}  // namespace controllers
