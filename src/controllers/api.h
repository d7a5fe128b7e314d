// The read API: the page lists as JSON, for the community's own tools.
//   /api/pages              every listed page
//   /api/{root}/            a category
//   /api/{root}/{hook}      a tag's pages within a category
//   /api/tags/{hook}        a tag's pages across categories
#pragma once

#include <string_view>

#include "router/route.h"

namespace controllers {

bool apiLists(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User* user);

}  // namespace controllers
