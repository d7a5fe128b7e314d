// What the user routes need to know of where a request comes from: another
// site's page posting a form, and whether the visitor reaches the site over
// HTTPS.
#pragma once

#include "router/route.h"
#include "server/config/config.h"

namespace controllers {

// Whether the request's Origin (which browsers send with every POST) names
// another site than the request's Host or server.url. A request without an
// Origin, from an older browser or a tool, counts as the site's own.
bool FromAnotherSite(const router::Request& r, const config::Server& settings);

// Whether the visitor reaches the site over HTTPS: server.url says https, or
// the proxy named by server.proxy says so in X-Forwarded-Proto.
bool OverHTTPS(const router::Request& r, const config::Server& settings);

}  // namespace controllers
