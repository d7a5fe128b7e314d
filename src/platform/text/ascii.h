// Case mapping of the ASCII letters only: protocol tokens, configuration
// keys and URL words, where a locale's rules must not apply. Other bytes,
// UTF-8 included, pass through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

constexpr char LowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char UpperASCII(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ToLowerASCII(std::string_view s);
std::string ToUpperASCII(std::string_view s);

// Equal when lower-cased as LowerASCII does.
bool EqualFoldASCII(std::string_view a, std::string_view b);

}  // namespace platform::text
