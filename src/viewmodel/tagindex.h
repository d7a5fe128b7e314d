// The model of the tag index view ("tags"): every enabled tag by type.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/json/value.hpp>

#include "model/category.h"
#include "model/tag.h"
#include "viewmodel/base.h"

namespace viewmodel {

struct TagEntry {
  model::Tag Tag;
  std::int64_t Pages = 0;
  bool Linked = false;  // the tag's list can be linked to
};

struct TagIndex {
  viewmodel::Base Base;
  std::vector<model::PageCategory> Categories;  // the menu
  std::vector<TagEntry> Tags;                   // by type, then by name

  void Setup(const auth::User* user, std::string_view siteTitle) { Base.setupBase(user, "Tags", siteTitle); }
  // "Groups": one per type that has tags, the known types first in their
  // order, each {"Type", "Tags": [{"ID", "Type", "Name", "Hook", "Pages",
  // "Linked"}]}; "Categories" as the page lists have them; and Base.
  boost::json::value ToValue() const;
};

}  // namespace viewmodel
