// Content types by file-name extension: a built-in table for the types the
// site serves, plus the system's /etc/mime.types when present (read once).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace platform::http {

// The type for an extension with its dot (".css"), or "" when unknown.
// Matching ignores ASCII case; text types carry "; charset=utf-8".
std::string_view TypeByExtension(std::string_view extension);

// Builds a table from mime.types text ("type ext ext ..." lines, "#"
// comments) overlaid by the built-in table; exposed so tests can feed text.
std::unordered_map<std::string, std::string> BuildTypeTable(std::string_view mimeTypesText);

}  // namespace platform::http
