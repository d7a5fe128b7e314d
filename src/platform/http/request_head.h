// The head of a request (request line, header fields, blank line) and the
// trailer fields after a chunked body, parsed from bytes in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/http/request.h"

namespace platform::http {

enum class HeadParse {
  Complete,
  NeedMore,  // every byte so far is sound, the blank line has not come
  Bad,
};

// What the head says about the message beyond the fields themselves.
struct Head {
  std::size_t size = 0;     // bytes up to and with the blank line, once complete
  bool lineDone = false;    // the request line was whole and sound
  std::string_view target;  // within the parsed bytes
  std::optional<std::uint64_t> contentLength;
  bool chunked = false;
  bool close = false;      // "close" among the Connection options
  bool keepAlive = false;  // "keep-alive" among them
  unsigned hosts = 0;      // Host fields
  bool expectSeen = false;
  bool expectContinue = false;  // the first Expect field asks for "100-continue"
};

// Parses the head at the start of `bytes`, filling the request's method,
// version and header fields (as received, but folded lines joined with a
// space) and `head`, which starts as a new one. Refuses what a proxy in front of us could read as
// another message: bare line feeds, a space before a field's colon,
// Content-Length that is not one number, Transfer-Encoding other than one
// "chunked", or both.
HeadParse ParseHead(std::string_view bytes, Request& request, Head& head);

// Checks a whole trailer section (fields and its blank line) and drops it:
// its fields never join the header, where they would arrive after the
// checks made on it.
bool CheckTrailer(std::string_view section);

// Where the first blank line at or after `from` ends (the offset after its
// CRLF, counting the CRLF of the line before), or npos.
std::size_t FindBlankLine(std::string_view bytes, std::size_t from);

}  // namespace platform::http
