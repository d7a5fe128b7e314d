// Which bytes may stand where in a request's head and in a chunk-size line,
// looked up in one table: every byte of every request passes through it.
#pragma once

#include <array>
#include <string_view>

namespace platform::http::request_bytes {

enum Class : unsigned char {
  kToken = 1,   // methods, field names, chunk extension names and values
  kTarget = 2,  // the request target: anything but controls, space and DEL
  kValue = 4,   // field values: also space, tab and bytes over 0x7f
  kQuoted = 8,  // inside a quoted string, unescaped
  kHex = 16,
};

inline constexpr auto kClasses = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) {
    unsigned char k = 0;
    if (c > 0x20 && c != 0x7f) k |= kTarget;
    if ((c >= 0x20 && c != 0x7f) || c == '\t') k |= kValue;
    if (k & kValue && c != '"' && c != '\\') k |= kQuoted;
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) k |= kHex;
    table[c] = k;
  }
  for (int c = '0'; c <= '9'; ++c) table[c] |= kToken;
  for (int c = 'a'; c <= 'z'; ++c) table[c] |= kToken, table[c - 'a' + 'A'] |= kToken;
  for (unsigned char c : std::string_view("!#$%&'*+-.^_`|~")) table[c] |= kToken;
  return table;
}();

inline bool Is(char c, Class k) { return (kClasses[static_cast<unsigned char>(c)] & k) != 0; }

inline bool Blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace platform::http::request_bytes
