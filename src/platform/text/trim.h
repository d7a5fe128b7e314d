#pragma once

#include <string_view>

namespace platform::text {

// Without the spaces and horizontal tabs at either end: HTTP's optional
// white space. Other white space (CR, LF, form feed) stays.
std::string_view TrimBlanks(std::string_view s);

}  // namespace platform::text
