// Which list a path names, and the one way every list is read: the page
// lists, the read API and the feeds make the same lookups and fail alike.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/category.h"
#include "model/header.h"
#include "model/header_slice.h"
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
  model::HeaderList headers;
  std::optional<model::Tag> tag;  // the tag found, for a tag's list
  bool more = false;              // a slice that more pages follow
  bool paged = false;             // a slice of a longer list, not the whole list
};

// The whole list (model::ListHeaders and its kin, whose runs concurrent
// requests share in `runs`) when it holds at most `perPage` pages;
// otherwise, paged, the slice of `perPage` pages in id order that the cursor
// names.
std::expected<Listed, ListFailure> ReadPage(const ListQuery& query, const model::SliceCursor& cursor,
                                            std::size_t perPage, model::HeaderRuns& runs);
// The list's `limit` newest pages (model::ListNewestHeaders).
std::expected<Listed, ListFailure> ReadNewest(const ListQuery& query, std::size_t limit);
// A slice of the list in page id order (model::ListHeadersSlice), of the
// pages that hold every word when there are any.
std::expected<Listed, ListFailure> ReadSlice(const ListQuery& query, const model::SliceCursor& cursor,
                                             std::size_t limit, std::span<const std::string> words = {});

// The category whose URL root is `root`, letters compared without regard to
// case as the list routes do, or none.
const model::PageCategory* CategoryByRoot(std::string_view root);

// The category of that key, exactly, or none.
const model::PageCategory* CategoryByKey(std::string_view key);

// The query for "{first}" (a category root, or "tags" when a hook follows)
// and an optional tag hook whose "_" stand for spaces; none for any other.
std::optional<ListQuery> QueryFor(std::string_view first, std::optional<std::string_view> hook);

}  // namespace controllers
