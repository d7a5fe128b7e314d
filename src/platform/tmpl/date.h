// The date function: an RFC 3339 point in time formatted by a strftime-style
// layout with English month and day names.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::tmpl {

// time: "2017-03-09T18:30:00Z", optionally with a fraction of a second and
// with a numeric offset instead of Z; the fields print as written.
// layout: %Y %y %m %d %e %j %B %b %A %a %H %I %M %S %p %F %T %z %%.
// Appends the formatted time to out; on failure out holds no complete
// result and the error says why.
Result<void> AppendDate(std::string_view layout, std::string_view time, std::string& out);

}  // namespace platform::tmpl
