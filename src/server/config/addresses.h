// The two address settings, checked at start-up so that a typing error ends
// the process instead of writing links that lead nowhere.
#pragma once

#include <string_view>

#include "platform/error.h"

namespace config {

// host[:port]: a DNS name or an IPv4 address (letters, digits, "-" and
// dot-separated labels, none empty), or an IPv6 address in brackets; the
// port 1 to 5 digits, at most 65535. Nothing else: no user, path or space.
bool WellFormedHostPort(std::string_view hostPort);

// server.url: empty, or "http://" or "https://", a well-formed host[:port]
// and an optional path, without query or fragment.
platform::Result<void> CheckSiteURL(std::string_view url);

// view.pageURL: empty, or a URL holding "{id}".
platform::Result<void> CheckPageURL(std::string_view pattern);

}  // namespace config
