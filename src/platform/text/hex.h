// Hexadecimal digits for escapes and identifiers.
#pragma once

#include <string>

namespace platform::text {

enum class HexCase { Lower, Upper };

// The sixteen digits in the case asked for, indexable by a nibble.
constexpr const char* HexDigits(HexCase letters) {
  return letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
}

// The byte as exactly two digits, high nibble first.
inline void AppendHexByte(std::string& out, unsigned char byte, HexCase letters) {
  const char* digits = HexDigits(letters);
  out.push_back(digits[byte >> 4]);
  out.push_back(digits[byte & 15]);
}

}  // namespace platform::text
