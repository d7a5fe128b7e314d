// The page lists: the index, one list per category, and tag lists across
// all categories or within one.
#pragma once

#include "model/category.h"
#include "router/router.h"

namespace view {
struct KeptStats;
}

namespace controllers {

extern router::Router ListController;

// The figures of the kept list pages (view/kept_pages.h).
view::KeptStats KeptListStats();

// A route handler listing category C, or every category when C is empty:
// the category's pages, or with a tag name after the prefix, its pages.
router::FunctionHandlerFunc listFiltered(model::PageCategory category);

bool listIndex(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User* user);

}  // namespace controllers
