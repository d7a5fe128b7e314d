// The page lists: the index, one list per category, and tag lists across
// all categories or within one.
#pragma once

#include "controllers/caches.h"
#include "model/category.h"
#include "router/router.h"

namespace controllers {

extern router::Router ListController;

// A route handler listing category C, or every category when C is empty:
// the category's pages, or with a tag name after the prefix, its pages.
// The lists keep their pages and share their runs in `caches`.
router::FunctionHandlerFunc listFiltered(Caches& caches, model::PageCategory category);

// The route handler of the index, which lists every category's pages.
router::FunctionHandlerFunc listIndex(Caches& caches);

}  // namespace controllers
