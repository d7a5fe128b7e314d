// The "Range: bytes=..." request header.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace platform::http {

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

// The ranges of a resource of `size` bytes that the header asks for, clipped
// to the resource; unsatisfiable ones are left out. Fails with "invalid
// range" on bad syntax and "invalid range: failed to overlap" when no range
// can be satisfied. An empty header gives no ranges.
Result<std::vector<ByteRange>> ParseByteRanges(std::string_view header, std::uint64_t size);

}  // namespace platform::http
