// Values as text: the default form that actions print, and the print and
// printf functions.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/tmpl/datum.h"

namespace platform::tmpl {

// The default form: text as is, numbers in decimal (floats in the shortest
// form that reads back, with an exponent below 1e-4 and from 1e6), lists as
// [a b], maps as map[k:v] in key order, null as <nil>.
void AppendPlain(const Datum& d, std::string& out);
void AppendJson(const Value& v, std::string& out);  // AppendPlain of a data value
void AppendFloat(double x, std::string& out);
void AppendQuoted(std::string_view s, std::string& out);  // "a\"b" with escapes

// print: operands in their default form, with a space between two operands
// when neither is text. Appends to out.
void Sprint(std::span<const Datum> args, std::string& out);

// printf: %v %s %d %q %f %e %g %x %X %t %c %%, flags - + space 0 #,
// width and precision. Mismatches print as %!d(string=x). Appends to out.
void Sprintf(std::string_view format, std::span<const Datum> args, std::string& out);

}  // namespace platform::tmpl
