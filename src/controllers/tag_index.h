// The tag index and tag lists under /tags/:
//   /tags/          every enabled tag by type, with its page count
//   /tags/{hook}    the tag's pages across categories, as /{hook} lists them
#pragma once

#include <string_view>

#include "router/route.h"

namespace controllers {

bool tagIndex(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User* user);

}  // namespace controllers
