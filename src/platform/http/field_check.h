// What a header field must be to go on the wire: a name made of token bytes,
// a value without a line break (or a NUL) that would let it smuggle in
// fields of its own. The response head checks every field it writes, except
// those its maker checked once with these same rules.
#pragma once

#include <string_view>

namespace platform::http {

bool FieldNameValid(std::string_view name);
bool FieldValueHasBreak(std::string_view value);

}  // namespace platform::http
