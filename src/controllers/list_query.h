// Which list a read-API or feed path names, and reading it the way the page
// lists do: the same lookups, the same failures.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/category.h"
#include "model/header.h"
#include "model/tag.h"

namespace controllers {

struct ListQuery {
  const model::PageCategory* category = nullptr;  // none: every category
  std::optional<std::string> tagName;             // set: the tag's pages
};

struct ListFailure {
  int status;  // 404 when the tag lookup fails, 500 when the listing does
  std::string message;
};

struct Listed {
  std::vector<model::Header> headers;
  std::optional<model::Tag> tag;  // the tag found, for a tag's list
};

std::expected<Listed, ListFailure> ReadList(const ListQuery& query);

// The category whose URL root is `root`, letters compared without regard to
// case as the list routes do, or none.
const model::PageCategory* CategoryByRoot(std::string_view root);

// The category of that key, exactly, or none.
const model::PageCategory* CategoryByKey(std::string_view key);

// The query for "{first}" (a category root, or "tags" when a hook follows)
// and an optional tag hook whose "_" stand for spaces; none for any other.
std::optional<ListQuery> QueryFor(std::string_view first, std::optional<std::string_view> hook);

}  // namespace controllers
