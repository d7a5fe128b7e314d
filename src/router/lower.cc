#include "router/lower.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <cstring>

#include "platform/text/ascii.h"
#include "platform/text/utf8.h"
#include "platform/text/words.h"

namespace router {

namespace {

locale_t utf8Locale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

std::string ToLower(std::string_view text) {
  // The common case, an ASCII path, is lowered in place in one pass; the
  // rest of the text, from its first non-ASCII byte, goes rune by rune.
  std::string out(text);
  std::size_t i = 0;
  while (i < out.size() && static_cast<unsigned char>(out[i]) < 0x80) {
    out[i] = platform::text::LowerASCII(out[i]);
    ++i;
  }
  if (i == out.size()) return out;
  out.resize(i);
  locale_t loc = utf8Locale();
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {  // the common case: ASCII paths
      out += platform::text::LowerASCII(static_cast<char>(c));
      ++i;
      continue;
    }
    char32_t cp;
    std::size_t len = platform::text::DecodeRune(text, i, cp);
    if (len == 0) {
      out += text[i++];
      continue;
    }
    if (loc != static_cast<locale_t>(nullptr)) cp = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
    platform::text::AppendRune(cp, out);
    i += len;
  }
  return out;
}

// Eight bytes at a time past the first eight: a byte's high bit marks it
// non-ASCII, and for an ASCII byte adding 0x3f sets it from 'A' up, adding
// 0x25 from past 'Z' up (no sum carries into the next byte).
bool IsLowerASCII(std::string_view text) {
  namespace words = platform::text::words;
  if (text.size() < 8) {
    for (char c : text) {
      const auto b = static_cast<unsigned char>(c);
      if (b >= 0x80 || (b >= 'A' && b <= 'Z')) return false;
    }
    return true;
  }
  return words::EveryWord(text, [](std::uint64_t x) {
    if ((x & words::kHighBits) != 0) return false;
    return ((x + words::kLowBits * (0x80 - 'A')) & ~(x + words::kLowBits * (0x7f - 'Z')) & words::kHighBits) == 0;
  });
}

}  // namespace router
