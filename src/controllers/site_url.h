// The addresses that links outside the site's own pages are made of: where
// a page is read (view.pageURL) and where the site is reached (server.url).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "router/route.h"

namespace controllers {

// The pattern with its first "{id}" replaced by the id as one path segment.
std::string PageAddress(std::string_view pattern, std::string_view id);

// The pattern's parts before and after its first "{id}"; none without one.
std::optional<std::pair<std::string_view, std::string_view>> SplitPageURL(std::string_view pattern);

// The site's public address without a trailing "/": server.url when set;
// else "http://" and the request's Host when that is a well-formed
// host[:port]; else none, and links stay relative.
std::optional<std::string> PublicRoot(const router::Request& r);

}  // namespace controllers
