// Whole-buffer gzip and zstd encoders. Pages are compressed on the request's
// thread, so they take the quick settings; static files are compressed once
// and kept, so they can afford the thorough ones.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/http/content_coding.h"

namespace platform::http {

enum class Effort { Quick, Thorough };

// The data in the coding's format: a gzip member with its CRC, or a zstd
// frame that records the content size. Identity copies the data. Equal
// input gives equal output, so a coded body can be named by its input.
Result<std::string> Compress(Coding coding, std::string_view data, Effort effort);

}  // namespace platform::http
