// Answers a request with the content of one file, as browsers and caches
// expect: content type, Last-Modified with conditional requests, byte
// ranges, HEAD. Bodies go out from the file itself (see
// ResponseWriter::WriteFile), never held whole in memory.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/http/compressed_files.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"

namespace platform::http {

// A request path ending in "/index.html" is redirected to "./" without
// opening the file. A file that cannot be opened gets a plain-text 404
// (missing), 403 (not readable, or a directory) or 500. A compressed body
// comes from `coded`, and is kept there.
void ServeFile(ResponseWriter& w, const Request& r, const std::string& filePath, CompressedFiles& coded);

// The same, for a caller that has just looked at the path with stat(2) and
// found `st`.
void ServeFile(ResponseWriter& w, const Request& r, const std::string& filePath, const struct stat& st,
               CompressedFiles& coded);

}  // namespace platform::http
