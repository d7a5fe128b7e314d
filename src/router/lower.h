#pragma once

#include <string>
#include <string_view>

namespace router {

// Unicode simple lower-case mapping of UTF-8 text (glibc's towlower in the
// C.UTF-8 locale). Bytes that are not valid UTF-8 pass through unchanged.
std::string ToLower(std::string_view text);

// Whether the text is ASCII without an upper-case letter, which ToLower
// gives back unchanged: most request paths, which then need no copy.
bool IsLowerASCII(std::string_view text);

}  // namespace router
