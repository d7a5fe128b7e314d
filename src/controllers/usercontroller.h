// Signing in and out.
#pragma once

#include "router/router.h"

namespace controllers {

extern router::Router UserController;

bool userLogin(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User* user);
bool userLogout(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User* user);

}  // namespace controllers
