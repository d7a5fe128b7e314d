// What shared caches (a proxy in front, a browser's back-forward cache) may
// do with a page: a page can show who is signed in.
#pragma once

#include "router/auth/user.h"
#include "router/router.h"

namespace controllers {

// Every page varies with the session cookie as well as with its coding; a
// page rendered for a member is that member's alone.
void MarkPageForCaches(router::ResponseWriter& w, const auth::User* user);

}  // namespace controllers
