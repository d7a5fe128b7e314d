// The fixed page categories and tag types, built into the program.
#pragma once

#include <string>
#include <vector>

namespace model {

struct PageCategory {
  std::string Key;     // the value of page.category; the singular name
  std::string Plural;  // the plural name
  std::string Icon;    // the icon's name, a lower-case word

  // The path segment of the category's list: the plural in lower case.
  std::string URLRoot() const;

  bool operator==(const PageCategory&) const = default;
};

// In the order of the site's list routes and of its category menu.
extern const std::vector<PageCategory> PageCategories;

extern const std::vector<std::string> TagTypes;

}  // namespace model
