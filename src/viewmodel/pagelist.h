// The model of the page-list view ("index").
#pragma once

#include <vector>

#include <boost/json/value.hpp>

#include "model/category.h"
#include "model/header.h"
#include "model/tag.h"
#include "viewmodel/base.h"

namespace viewmodel {

struct PageList {
  viewmodel::Base Base;
  std::vector<model::Header> Headers;
  model::PageCategory ActiveCategory;  // empty on the index and on tag lists across categories
  std::vector<model::PageCategory> Categories;
  model::Tag ActiveTag;                 // always empty
  std::vector<model::Tag> FavoriteTags;  // always empty

  void Setup(const auth::User* user, std::string_view siteTitle) { Base.setupBase(user, "Index", siteTitle); }

  // The value the templates see, every field reachable by name. A page of
  // thousands of headers is built best on a monotonic resource.
  boost::json::value ToValue(boost::json::storage_ptr storage = {}) const;
};

}  // namespace viewmodel
