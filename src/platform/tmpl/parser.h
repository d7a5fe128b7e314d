// Parses one template file into trees: the file's top-level text under the
// file's base name and each {{define}}d or {{block}} template.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/tmpl/tree.h"

namespace platform::tmpl {

// The trees of one file, one per name, after the rule within a file: a
// non-empty definition replaces an empty one, an empty one never replaces,
// and two non-empty definitions of one name are an error.
Result<std::vector<std::unique_ptr<Tree>>> ParseFile(std::string_view path, std::string_view text);

}  // namespace platform::tmpl
