// Lists of more than view.listPage pages, shown a page at a time: a phone
// cannot show tens of thousands of cards, nor a server send them to every
// reader.
#pragma once

#include <optional>

#include "model/category.h"
#include "model/header_share.h"
#include "model/tag.h"
#include "router/router.h"
#include "viewmodel/pagelist.h"

namespace controllers {

// None when the list (of `category` or every category, of `tag` when
// given) holds at most view.listPage pages: the caller shows it whole.
// Otherwise the page of it that the request's "after" or "before" names
// (the first page without either), view.listPage pages in id order, with
// the links to the others in page.Pager; or the listing's error.
std::optional<platform::Result<model::HeaderList>> ReadListPage(router::Request& r, viewmodel::PageList& page,
                                                                const model::PageCategory* category,
                                                                const model::Tag* tag);

}  // namespace controllers
