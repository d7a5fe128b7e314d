// How template text moves the escaping context: a small HTML tokenizer with
// the JS, CSS and URL grammars it embeds, enough to know where an action lands.
#pragma once

#include <string>
#include <string_view>

#include "platform/tmpl/context.h"

namespace platform::tmpl {

// Returns the context after text that starts in c, and appends to out the
// text to output: the same text without HTML, JS and CSS comments outside
// attributes, and with the few characters rewritten that could otherwise
// combine with a value into markup. On failure the state is Error and
// error says why.
Context AfterText(Context c, std::string_view text, std::string& out, std::string& error);

// The context at the start of the value of the attribute that c is before.
Context AttrValueStart(Context c, Delim delim);

}  // namespace platform::tmpl
