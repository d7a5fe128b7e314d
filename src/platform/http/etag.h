// Entity tags: strong validators for pages and files, and the matching rules
// of If-None-Match and If-Range.
//
// A page's tag is a 128-bit XXH3 hash of the bytes it sends uncoded; a file's
// comes from its size and modification time. A coded representation takes
// its tag from the uncoded one with the coding's name appended ("…-gzip"):
// the encoders are deterministic, so the uncoded bytes and the coding name
// the coded bytes, and a 304 can be answered without compressing anything.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/http/content_coding.h"
#include "platform/http/headers.h"

namespace platform::http {

// The hash of the content, quoted: "0123…ef" (32 hexadecimal digits).
std::string ContentETag(std::string_view content);

// "size-seconds.nanoseconds" in hexadecimal, quoted.
std::string FileETag(std::uint64_t size, const std::timespec& modified);

// The tag of the representation in that coding; identity keeps the tag.
std::string CodedETag(std::string_view etag, Coding coding);

// Whether any If-None-Match field of the request names the tag, by the weak
// comparison (W/ ignored), or is "*".
bool NoneMatchHits(const Headers& requestHeaders, std::string_view etag);

// The strong comparison of an If-Range value with the tag: weak tags never
// match.
bool StrongMatch(std::string_view value, std::string_view etag);

}  // namespace platform::http
