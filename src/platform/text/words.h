// Text read eight bytes at a time, as 64-bit words (the first byte the
// lowest), for checks that nearly every byte of a text passes: a test of a
// whole word takes about the instructions of a test of one byte.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform::text::words {

static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");

inline constexpr std::uint64_t kLowBits = 0x0101010101010101;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080;

inline std::uint64_t Load(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The high bit of each byte below n (n at most 0x80) or equal to DEL. A
// borrow runs only towards later bytes, so the lowest bit set marks a true
// one.
constexpr std::uint64_t BelowOrDEL(std::uint64_t x, unsigned char n) {
  const std::uint64_t del = x ^ (kLowBits * 0x7f);
  return ((x - kLowBits * n) & ~x & kHighBits) | ((del - kLowBits) & ~del & kHighBits);
}

// Whether `pass` holds for every word of a text of eight bytes or more; the
// last word ends at the text's end, overlapping the one before.
template <class Pass>
bool EveryWord(std::string_view text, Pass pass) {
  for (std::size_t i = 0; i + 8 < text.size(); i += 8)
    if (!pass(Load(text.data() + i))) return false;
  return pass(Load(text.data() + text.size() - 8));
}

}  // namespace platform::text::words
