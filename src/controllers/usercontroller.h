// Signing in and out.
#pragma once

#include "platform/metrics/counter.h"
#include "router/router.h"

namespace controllers {

extern router::Router UserController;

// Sign-ins through the form by outcome, for monitoring.
struct SignInCounts {
  platform::metrics::Counter succeeded;
  platform::metrics::Counter failed;
};
SignInCounts& SignInOutcomes();

bool userLogin(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User* user);
bool userLogout(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User* user);

}  // namespace controllers
