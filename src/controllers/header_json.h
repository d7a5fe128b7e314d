// Page headers as the read API writes them: "id", "name", "author",
// "category", "fictionalDate", "publishDate", "editDate" (RFC 3339, UTC),
// "dated", "primaryTag" ({"ID", "Type", "Name"} or null), and "url", where
// the page is read, when view.pageURL is set.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/header.h"

namespace controllers {

// pageURL: the view.pageURL pattern, or empty for no "url".
void AppendHeadersJSON(std::string& out, std::span<const model::Header> headers, std::string_view pageURL = {});

// {"error": message}
std::string ErrorJSON(std::string_view message);

}  // namespace controllers
