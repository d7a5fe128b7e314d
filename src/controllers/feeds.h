// Atom feeds of the page lists, for feed readers: the 50 newest pages.
//   /feeds/all.atom              every listed page
//   /feeds/{root}.atom           a category
//   /feeds/{root}/{hook}.atom    a tag's pages within a category
//   /feeds/tags/{hook}.atom      a tag's pages across categories
#pragma once

#include <string_view>

#include "router/route.h"

namespace controllers {

bool feedLists(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User* user);

}  // namespace controllers
