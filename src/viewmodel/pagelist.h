// The model of the page-list view ("index").
#pragma once

#include <vector>

#include <boost/json/value.hpp>

#include "model/category.h"
#include "model/header.h"
#include "model/tag.h"
#include "platform/tmpl/datum.h"
#include "viewmodel/base.h"

namespace viewmodel {

// The links between the pages of a list too long to show at once; all
// empty on a list shown whole.
struct ListPager {
  bool Paged = false;
  std::string First;     // the list's first page, when this is not it
  std::string Previous;  // "?before=ID", when pages come before this one
  std::string Next;      // "?after=ID", when pages follow
  std::string API;       // the list under /api/, which the filter box searches

  bool operator==(const ListPager&) const = default;
};

// Whether a header's primary tag links to its list.
struct TagLink {
  bool Linked = false;

  bool operator==(const TagLink&) const = default;
};

struct PageList {
  viewmodel::Base Base;
  model::HeaderList Headers;
  model::PageCategory ActiveCategory;  // empty on the index and on tag lists across categories
  std::vector<model::PageCategory> Categories;
  model::Tag ActiveTag;                  // always empty
  model::Tag ListedTag;                  // the tag whose pages are listed; empty on other lists
  std::vector<model::Tag> FavoriteTags;  // always empty
  std::string FeedURL;                   // the list's Atom feed, e.g. /feeds/stories.atom
  ListPager Pager;
  // The list's one address, absolute from server.url; empty without it.
  std::string Canonical;
  // Where a card's title leads: PageURLBefore, the page's id as one path
  // segment, PageURLAfter; titles are plain text when LinkPages is false.
  bool LinkPages = false;
  // One for each of Headers, in its order.
  std::vector<TagLink> TagLinks;
  std::string PageURLBefore;
  std::string PageURLAfter;

  void Setup(const auth::User* user, std::string_view siteTitle) { Base.setupBase(user, "Index", siteTitle); }

  // What the templates see, every field reachable by name, read in place:
  // valid while the page list lives and is not changed.
  platform::tmpl::Datum Record() const;
  // The same as a JSON value.
  boost::json::value ToValue() const;

  // Equal page lists render the same page.
  bool operator==(const PageList&) const = default;
};

}  // namespace viewmodel
