// Slash-separated path handling: lexical, except for the working directory.
#pragma once

#include <string>
#include <string_view>

namespace platform::path {

// The shortest equivalent path: repeated slashes become one, "." elements
// go, ".." elements eat the element before them (and vanish at the root),
// no trailing slash. The empty path cleans to ".".
std::string Clean(std::string_view p);

// The process's working directory, or "" when it cannot be determined.
std::string WorkingDirectory();

// The non-empty parts joined with "/" and cleaned; "" when all are empty.
std::string Join(std::string_view a, std::string_view b);

}  // namespace platform::path
