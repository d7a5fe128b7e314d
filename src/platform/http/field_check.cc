#include "platform/http/field_check.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/text/words.h"

namespace platform::http {

namespace {

// The bytes of an HTTP token, looked up rather than tested: every field name
// of every response is checked.
constexpr auto kTokenChars = [] {
  std::array<unsigned char, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = 1;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = table[c - 'a' + 'A'] = 1;
  for (unsigned char c : std::string_view("!#$%&'*+-.^_`|~")) table[c] = 1;
  return table;
}();

// Nearly every name is letters, digits and dashes: eight bytes at a time,
// each byte's high bit says whether it is one of them (every byte below
// 0x80, so no sum carries into the next byte).
using text::words::kHighBits;
using text::words::kLowBits;

constexpr std::uint64_t inRange(std::uint64_t x, unsigned char low, unsigned char high) {
  const std::uint64_t atLeast = x + kLowBits * (0x80 - low);
  const std::uint64_t above = x + kLowBits * (0x7f - high);
  return atLeast & ~above & kHighBits;
}

constexpr bool plainWord(std::uint64_t x) {
  if ((x & kHighBits) != 0) return false;
  const std::uint64_t plain = inRange(x | kLowBits * 0x20, 'a', 'z') | inRange(x, '0', '9') | inRange(x, '-', '-');
  return plain == kHighBits;
}

// Without a branch a byte for the rest.
bool tokenBytes(std::string_view bytes) {
  unsigned char valid = 1;
  for (char c : bytes) valid &= kTokenChars[static_cast<unsigned char>(c)];
  return valid != 0;
}

}  // namespace

// Names under eight bytes take the table; longer ones are read as words,
// the last one ending at the name's end (overlapping the one before).
bool FieldNameValid(std::string_view name) {
  if (name.empty()) return false;
  if (name.size() < 8) return tokenBytes(name);
  return text::words::EveryWord(name, plainWord) || tokenBytes(name);
}

// Most values are a few bytes, for which a look at each costs less than
// three calls of memchr; the long ones (a policy, a cookie) take memchr.
bool FieldValueHasBreak(std::string_view v) {
  constexpr std::size_t kShortValue = 24;
  if (v.size() <= kShortValue) {
    bool found = false;
    for (char c : v) found |= c == '\r' || c == '\n' || c == '\0';
    return found;
  }
  for (char c : {'\r', '\n', '\0'})
    if (std::memchr(v.data(), c, v.size()) != nullptr) return true;
  return false;
}

}  // namespace platform::http
