// The wiki's API endpoint as configured: the address to post to and the
// query parameters it carries.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace platform::mediawiki {

struct Endpoint {
  std::string postURL;                                     // the URL as configured, without its fragment
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
};

// Accepts absolute http and https URLs with a host.
Result<Endpoint> ParseEndpoint(std::string_view url);

}  // namespace platform::mediawiki
