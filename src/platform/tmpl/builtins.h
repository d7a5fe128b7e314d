// The functions templates can call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/tmpl/datum.h"

namespace platform::tmpl {

enum class Builtin : std::uint8_t {
  And,
  Or,
  Not,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Len,
  Index,
  Print,
  Printf,
  Date,
  PathSegment
};

std::optional<Builtin> FindBuiltin(std::string_view name);

// Calls every builtin but the short-circuiting and/or. A function that
// makes text (print, printf, date) appends it to text, which the caller has
// cleared, and returns a computed Datum over it: the caller copies it to
// its own storage before text changes. Failures throw ExecFault with the
// message.
Datum CallBuiltin(Builtin fn, std::span<const Datum> args, std::string& text);

// What pathsegment makes of text: all but the unreserved bytes and the
// sub-delimiters percent-encoded.
void AppendPathSegment(std::string_view in, std::string& out);

// An execution failure inside the engine; Execute turns it into an error
// that names the file, line and template.
struct ExecFault {
  std::string message;
};

}  // namespace platform::tmpl
