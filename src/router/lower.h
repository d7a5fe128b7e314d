#pragma once

#include <string>
#include <string_view>

namespace router {

// Unicode simple lower-case mapping of UTF-8 text (glibc's towlower in the
// C.UTF-8 locale). Bytes that are not valid UTF-8 pass through unchanged.
std::string ToLower(std::string_view text);

}  // namespace router
