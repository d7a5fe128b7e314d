// Where a list and its feed live, as paths relative to the site's root, for
// links that must reach them whatever a tag's name holds.
#pragma once

#include <string>
#include <string_view>

#include "controllers/list_query.h"

namespace controllers {

// One path segment: every byte but letters, digits and "-._~" percent-
// encoded, and "." or ".." as a whole written with escapes, so that no name
// can climb out of its folder, end a path or pass for a scheme ("a:b").
std::string PathSegment(std::string_view text);

// Whether a link can name the tag: its hook must come back as its name, so
// a name that is empty, "." or "..", or holds "_" (read back as a space) or
// "/" (which splits the path) has no link.
bool HookReaches(const model::Tag& tag);

// "", "stories/", "Dark_Forest", "stories/Dark_Forest" (the tag's hook).
std::string ListPath(const model::PageCategory* category, const model::Tag* tag);

// "api/pages", "api/stories/", "api/tags/Dark_Forest", "api/stories/Dark_Forest".
std::string APIPath(const model::PageCategory* category, const model::Tag* tag);

// "feeds/all.atom", "feeds/stories.atom", "feeds/tags/Dark_Forest.atom",
// "feeds/stories/Dark_Forest.atom".
std::string FeedPath(const model::PageCategory* category, const model::Tag* tag);

}  // namespace controllers
