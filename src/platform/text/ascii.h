// Case mapping of the ASCII letters only: protocol tokens, configuration
// keys and URL words, where a locale's rules must not apply. Other bytes,
// UTF-8 included, pass through unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

constexpr char LowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char UpperASCII(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ToLowerASCII(std::string_view s);
std::string ToUpperASCII(std::string_view s);

// Equal when lower-cased as LowerASCII does. Inline, with the common case
// first: header names and tokens are compared on every request, and most
// bytes of two equal names are equal as they stand.
constexpr bool EqualFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    const unsigned char lower = x | 0x20;
    if (lower != (y | 0x20) || lower < 'a' || lower > 'z') return false;
  }
  return true;
}

}  // namespace platform::text
