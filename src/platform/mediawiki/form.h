// application/x-www-form-urlencoded bodies.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform::mediawiki {

// Percent-encodes every byte outside the unreserved set, so that "+", "&",
// "=" and "\" in a value (MediaWiki login tokens end in "+\") arrive intact.
std::string EncodeForm(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace platform::mediawiki
