// Content-type detection from the first bytes of a body, by the WHATWG MIME
// Sniffing rules: HTML and XML markers, the binary signatures of common
// image, audio, video, font and archive formats, then text versus binary.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::http {

// Only this many leading bytes are looked at.
inline constexpr std::size_t kSniffLength = 512;

// Always a valid type; "application/octet-stream" when nothing matches.
std::string_view DetectContentType(std::string_view data);

}  // namespace platform::http
