// A text copied into a string's own room, which for the short texts of a
// request's fields and target it nearly always has already: std::string's
// assign goes through its general replace, which costs several times the
// copy. memmove keeps it right should the text lie inside the string (it is
// then no longer than the string, so the room does not move).
#pragma once

#include <cstring>
#include <string>
#include <string_view>

namespace platform::text {

inline void CopyInto(std::string& to, std::string_view from) {
  to.resize_and_overwrite(from.size(), [from](char* room, std::size_t) {
    if (!from.empty()) std::memmove(room, from.data(), from.size());  // an empty view may have no data
    return from.size();
  });
}

}  // namespace platform::text
