// Parts of a header list, for lists too long to read whole: a slice of
// pages in id order from a cursor, the newest pages, and whether a list is
// longer than a number of headers. Each reads from the database only what
// it returns (at most one more page), whatever the size of the archive.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/header.h"

namespace model {

// Which list: every listed page (no category, no tag), a category's listed
// pages (a key, no tag), or every page that links to a tag (within one
// category when a key is given), as ListHeaders, ListHeadersByCategory and
// ListHeadersByTag choose them.
struct ListOf {
  std::string_view category;  // a category key, or empty for every category
  const Tag* tag = nullptr;
  // For slices going forwards, at most kMaxSearchWords: only the pages
  // whose name, author, category or primary tag (type or name) holds each
  // word, letter case aside.
  std::span<const std::string> words = {};
};

constexpr std::size_t kMaxSearchWords = 8;

// Where a slice starts: after the page with id `after`, or before the page
// with id `before`; from the start of the list when both are empty.
struct SliceCursor {
  std::string after;
  std::string before;
};

struct HeaderSlice {
  // Up to `limit` pages in id order, each with one header per primary
  // link (a page with two primary links has two adjacent headers).
  std::vector<Header> headers;
  bool more = false;  // whether more pages follow in the slice's direction
};

platform::Result<HeaderSlice> ListHeadersSlice(platform::mysql::Pool& db, ListOf list, const SliceCursor& cursor,
                                               std::size_t limit);

// The `limit` newest pages by publish date, ties by id, each page once with
// a header per primary link, newest first.
platform::Result<std::vector<Header>> ListNewestHeaders(platform::mysql::Pool& db, ListOf list, std::size_t limit);

// Whether the whole list holds more than `n` pages. A tag's list across
// categories counts the pages its links name, whether or not they exist.
platform::Result<bool> ListLongerThan(platform::mysql::Pool& db, ListOf list, std::size_t n);

}  // namespace model
