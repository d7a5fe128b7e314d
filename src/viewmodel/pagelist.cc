#include "viewmodel/pagelist.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <algorithm>

namespace viewmodel {

namespace json = boost::json;

namespace {

json::object tagValue(const model::Tag& t, const json::storage_ptr& sp) {
  return json::object({{"ID", t.ID}, {"Type", t.Type}, {"Name", t.Name}, {"Hook", t.Hook()}}, sp);
}

json::object categoryValue(const model::PageCategory& c, const json::storage_ptr& sp) {
  return json::object({{"Key", c.Key}, {"Plural", c.Plural}, {"Icon", c.Icon}, {"URLRoot", c.URLRoot()}}, sp);
}

// A header also carries its category's record (null for a key outside the
// seven), so that a template can link to the category without searching.
json::object headerValue(const model::Header& h, const json::storage_ptr& sp) {
  json::object o(10, sp);
  o.emplace("ID", h.ID);
  o.emplace("Name", h.Name);
  o.emplace("Author", h.Author);
  o.emplace("Category", h.Category);
  char date[model::RFC3339Size];
  o.emplace("FictionalDate", model::FormatRFC3339(h.FictionalDate, date));
  o.emplace("PublishDate", model::FormatRFC3339(h.PublishDate, date));
  o.emplace("EditDate", model::FormatRFC3339(h.EditDate, date));
  o.emplace("Dated", h.Dated);
  if (h.PrimaryTag) {
    o.emplace("PrimaryTag", tagValue(*h.PrimaryTag, sp));
  } else {
    o.emplace("PrimaryTag", nullptr);
  }
  auto category = std::find_if(model::PageCategories.begin(), model::PageCategories.end(),
                               [&](const model::PageCategory& c) { return c.Key == h.Category; });
  if (category != model::PageCategories.end()) {
    o.emplace("PageCategory", categoryValue(*category, sp));
  } else {
    o.emplace("PageCategory", nullptr);
  }
  return o;
}

template <class T, class F>
json::array arrayOf(const std::vector<T>& items, F toValue, const json::storage_ptr& sp) {
  json::array a(sp);
  a.reserve(items.size());
  for (const auto& item : items) a.emplace_back(toValue(item, sp));
  return a;
}

}  // namespace

json::value PageList::ToValue(json::storage_ptr sp) const {
  json::object page(sp);
  Base.AddTo(page);
  page["Headers"] = arrayOf(Headers, headerValue, sp);
  page["ActiveCategory"] = categoryValue(ActiveCategory, sp);
  page["Categories"] = arrayOf(Categories, categoryValue, sp);
  page["ActiveTag"] = tagValue(ActiveTag, sp);
  page["FavoriteTags"] = arrayOf(FavoriteTags, tagValue, sp);
  page["FeedURL"] = FeedURL;
  return page;
}

}  // namespace viewmodel
