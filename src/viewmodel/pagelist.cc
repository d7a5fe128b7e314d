#include "viewmodel/pagelist.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace viewmodel {

namespace json = boost::json;

namespace {

json::object tagValue(const model::Tag& t) {
  return {{"ID", t.ID}, {"Type", t.Type}, {"Name", t.Name}, {"Hook", t.Hook()}};
}

json::object categoryValue(const model::PageCategory& c) {
  return {{"Key", c.Key}, {"Plural", c.Plural}, {"Icon", c.Icon}, {"URLRoot", c.URLRoot()}};
}

json::object headerValue(const model::Header& h) {
  json::object o;
  o.reserve(9);
  o["ID"] = h.ID;
  o["Name"] = h.Name;
  o["Author"] = h.Author;
  o["Category"] = h.Category;
  o["FictionalDate"] = model::FormatRFC3339(h.FictionalDate);
  o["PublishDate"] = model::FormatRFC3339(h.PublishDate);
  o["EditDate"] = model::FormatRFC3339(h.EditDate);
  o["Dated"] = h.Dated;
  if (h.PrimaryTag) {
    o["PrimaryTag"] = tagValue(*h.PrimaryTag);
  } else {
    o["PrimaryTag"] = nullptr;
  }
  return o;
}

template <class T, class F>
json::array arrayOf(const std::vector<T>& items, F toValue) {
  json::array a;
  a.reserve(items.size());
  for (const auto& item : items) a.emplace_back(toValue(item));
  return a;
}

}  // namespace

json::value PageList::ToValue() const {
  json::object page;
  Base.AddTo(page);
  page["Headers"] = arrayOf(Headers, headerValue);
  page["ActiveCategory"] = categoryValue(ActiveCategory);
  page["Categories"] = arrayOf(Categories, categoryValue);
  page["ActiveTag"] = tagValue(ActiveTag);
  page["FavoriteTags"] = arrayOf(FavoriteTags, tagValue);
  return page;
}

}  // namespace viewmodel
