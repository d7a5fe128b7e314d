// What a client needs of every response to find where it ends and whether
// another follows: a status line in the request's version, well-formed
// header lines, one framing (a Content-Length the body matches exactly, a
// whole chunked body, or a close), no body after HEAD, 204 or 304, and a
// "Connection: close" exactly when the server closes after it.
#pragma once

#include <string>

#include "memory_site.h"

namespace fuzzing {

// The first framing fault of the answer, or the empty text.
std::string FramingFault(const Answer& answer);

}  // namespace fuzzing
