// Undoes a response's content coding, for tests that check what a client
// would read.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace support::http {

// The body decoded by its Content-Encoding: "gzip", "zstd", or "" for none.
// Fails on an unknown coding or a body that does not decode whole (a gzip
// member's CRC and length are checked, and nothing may follow it).
platform::Result<std::string> Decode(std::string_view coding, std::string_view body);

}  // namespace support::http
