// Text made safe to stand inside a document that a program writes by hand:
// XML, JSON and HTML. Templates escape by context on their own; these are
// for the answers that are built without one.
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

// XML text or attribute content: markup characters, tabs and line breaks
// escaped, characters that XML 1.0 does not allow (most controls, U+FFFE,
// U+FFFF) removed, and bytes that are not UTF-8 replaced by U+FFFD.
void AppendXML(std::string& out, std::string_view text);

// A JSON string with its quotes: quotes, backslashes and control characters
// escaped, bytes that are not UTF-8 replaced by U+FFFD so that the answer
// stays valid JSON.
void AppendJSONString(std::string& out, std::string_view text);

// HTML element content or a quoted attribute value: the five markup
// characters escaped, every other byte as it is.
void AppendHTML(std::string& out, std::string_view text);

}  // namespace platform::text
