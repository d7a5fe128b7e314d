// Whole-buffer gzip and zstd encoders. Every body is compressed once and
// kept (static files, kept pages and the page cache's entries) and then sent
// many times, so the settings favour size over speed: gzip level 9 and zstd
// level 12, beyond which the cost grows many times for a few per cent, up to
// 2 MiB; larger bodies get gzip 6 and zstd 6, a third of the time.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/http/content_coding.h"

namespace platform::http {

// The data in the coding's format: a gzip member with its CRC, or a zstd
// frame that records the content size. Identity copies the data. Equal
// input gives equal output, so a coded body can be named by its input.
Result<std::string> Compress(Coding coding, std::string_view data);

}  // namespace platform::http
