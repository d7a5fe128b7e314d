#include "viewmodel/tagindex.h"

#include <algorithm>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace viewmodel {

namespace json = boost::json;

boost::json::value TagIndex::ToValue() const {
  json::object page;
  Base.AddTo(page);
  json::array categories;
  for (const model::PageCategory& c : Categories)
    categories.push_back(
        json::object{{"Key", c.Key}, {"Plural", c.Plural}, {"Icon", c.Icon}, {"URLRoot", c.URLRoot()}});
  page["Categories"] = std::move(categories);

  std::vector<std::string> types = model::TagTypes;
  for (const TagEntry& e : Tags)
    if (std::find(types.begin(), types.end(), e.Tag.Type) == types.end()) types.push_back(e.Tag.Type);
  json::array groups;
  for (const std::string& type : types) {
    json::array tags;
    for (const TagEntry& e : Tags) {
      if (e.Tag.Type != type) continue;
      tags.push_back(json::object{{"ID", e.Tag.ID},
                                  {"Type", e.Tag.Type},
                                  {"Name", e.Tag.Name},
                                  {"Hook", e.Tag.Hook()},
                                  {"Pages", e.Pages},
                                  {"Linked", e.Linked}});
    }
    if (!tags.empty()) groups.push_back(json::object{{"Type", type}, {"Tags", std::move(tags)}});
  }
  page["Groups"] = std::move(groups);
  return page;
}

}  // namespace viewmodel
