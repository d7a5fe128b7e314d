// Strict UTF-8 decoding for the escapers and formatters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::tmpl {

// Decodes the character at s[i]. Returns its length in bytes, or 0 when the
// bytes there are not valid UTF-8 (overlong, surrogate, truncated, > U+10FFFF).
std::size_t DecodeRune(std::string_view s, std::size_t i, char32_t& rune);

void AppendRune(char32_t rune, std::string& out);

}  // namespace platform::tmpl
