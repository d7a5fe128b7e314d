// Atom 1.0 (RFC 4287) feeds of page lists: the newest pages, each once.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/header.h"

namespace controllers {

// One page of a feed, with every primary tag it was listed with (a page
// with two primary links comes twice from the lists, but is one entry).
struct FeedEntry {
  const model::Header* header;
  std::vector<const model::Tag*> tags;
};

// The newest `limit` pages by publish date, ties by id.
std::vector<FeedEntry> NewestEntries(std::span<const model::Header> headers, std::size_t limit);

struct FeedInfo {
  std::string id;  // an IRI
  std::string title;
  std::string base;      // xml:base: the site's root, absolute or from the feed's folder ("../")
  std::string selfHref;  // the feed itself, relative to base
  std::string listHref;  // the list page, relative to base
  // The view.pageURL pattern: each entry links to its page; empty, each
  // entry links to the list page.
  std::string pageURL;
};

// The whole document. The feed's updated is the latest edit date of its
// entries (the start of 1970 when it has none).
std::string WriteAtom(const FeedInfo& feed, const std::vector<FeedEntry>& entries);

}  // namespace controllers
