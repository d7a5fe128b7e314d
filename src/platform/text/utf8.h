// Strict UTF-8: what is not valid is reported, never guessed at, so that each
// caller chooses to copy, replace or reject the bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::text {

// Decodes the character at s[i] (i < s.size()). Returns its length in bytes,
// or 0 when the bytes there are not valid UTF-8: a stray continuation byte,
// an overlong form, a surrogate, a value above U+10FFFF or a sequence cut
// short. rune is meaningful only when the length is not 0.
std::size_t DecodeRune(std::string_view s, std::size_t i, char32_t& rune);

// Appends the UTF-8 form of a rune at most U+10FFFF.
void AppendRune(char32_t rune, std::string& out);

}  // namespace platform::text
