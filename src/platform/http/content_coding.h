// Which content coding a response goes out in: the client's Accept-Encoding
// weighed against the codings we offer, and which media types are worth
// compressing at all.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/http/headers.h"

namespace platform::http {

enum class Coding { Identity, Gzip, Zstd };

// Bodies shorter than this gain too little to pay for the coding's framing
// and the extra headers.
inline constexpr std::size_t kMinCompressBytes = 1024;

// The coding's name as it appears in Content-Encoding ("gzip", "zstd"), or
// "identity".
std::string_view CodingName(Coding coding);

// The coding to send, from every Accept-Encoding field of the request. No
// field, or an empty one, means identity; otherwise the highest q-value
// wins among zstd, gzip (or its alias x-gzip) and identity, "*" standing in
// for any of them the client does not name. Ties go to zstd, then gzip.
// When the client accepts none of them, not even identity, the body still
// goes out as identity: refusing to answer helps nobody.
Coding NegotiateCoding(const Headers& requestHeaders);

// Text formats compress well; images, fonts and archives are compressed
// already. Looks at the media type only, not at its parameters.
bool Compressible(std::string_view contentType);

// Adds Accept-Encoding to the response's Vary field, keeping what it names.
void AddVaryAcceptEncoding(Headers& responseHeaders);

}  // namespace platform::http
