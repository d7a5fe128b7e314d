// For search engines and link previews:
//   /robots.txt    the lists and the sign-in page are open to crawling, the
//                  rest of /user/ is not; names the
//                  sitemap when server.url is set
//   /sitemap.xml   every list page with its newest edit, and the tag index,
//                  at absolute
//                  addresses from server.url; without it, none (404)
#pragma once

#include <string_view>

#include "router/route.h"

namespace controllers {

bool robotsText(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User* user);
bool sitemap(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User* user);

}  // namespace controllers
