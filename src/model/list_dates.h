// When each list last changed: the newest edit date of the pages it shows,
// for the sitemap.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/datetime.h"
#include "model/tag.h"
#include "platform/error.h"
#include "platform/mysql/pool.h"

namespace model {

struct CategoryEdit {
  std::string Category;  // a page.category value, any, not only the seven
  Time Newest{};
};

// The newest edit of the listed pages (published, not unlisted, not
// specific) of each category that has any.
platform::Result<std::vector<CategoryEdit>> NewestListedEdits(platform::mysql::Pool& db);

struct TagEdit {
  model::Tag Tag;
  std::string Category;        // empty for an enabled tag that no page carries
  std::optional<Time> Newest;  // none then, or when the date does not read
};

// For every enabled tag, the newest edit of the pages linked to it in each
// category they are in (the pages its lists show, listed or not), by tag.
platform::Result<std::vector<TagEdit>> NewestTagEdits(platform::mysql::Pool& db);

}  // namespace model
