// Page headers: the summary of a page that the lists show, without its
// content.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/datetime.h"
#include "model/tag.h"
#include "platform/error.h"
#include "platform/mysql/pool.h"

namespace model {

struct Header {
  std::string ID;
  std::string Name;
  std::string Author;
  std::string Category;
  Time FictionalDate;
  Time PublishDate;
  Time EditDate;
  bool Dated = false;
  std::optional<Tag> PrimaryTag;  // none when the page has no primary link to an existing tag
  // The three dates' RFC 3339 texts, made as the header is read: a page
  // list prints each date of a header up to three times.
  RFC3339Text FictionalText, PublishText, EditText;

  bool operator==(const Header&) const = default;
};

// Published, listed, non-specific pages.
platform::Result<std::vector<Header>> ListHeaders(platform::mysql::Pool& db);
// The same, of one category.
platform::Result<std::vector<Header>> ListHeadersByCategory(platform::mysql::Pool& db,
                                                            std::string_view key);
// Every page that links to the tag, whatever its flags; within one category
// unless `key` is empty. "no tag" without a tag.
platform::Result<std::vector<Header>> ListHeadersByTag(platform::mysql::Pool& db,
                                                       std::string_view key, const Tag* tag);

}  // namespace model
