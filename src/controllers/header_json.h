// Page headers as the read API writes them: "id", "name", "author",
// "category", "fictionalDate", "publishDate", "editDate" (RFC 3339, UTC),
// "dated", and "primaryTag" ({"ID", "Type", "Name"} or null).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/header.h"

namespace controllers {

// A JSON string: quotes, backslashes and control characters escaped, bytes
// that are not UTF-8 replaced by U+FFFD so that the answer stays valid JSON.
void AppendJSONString(std::string& out, std::string_view text);

void AppendHeadersJSON(std::string& out, const std::vector<model::Header>& headers);

// {"error": message}
std::string ErrorJSON(std::string_view message);

}  // namespace controllers
