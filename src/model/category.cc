#include "model/category.h"

#include <algorithm>

namespace model {

const std::vector<PageCategory> PageCategories = {
    {"OoC", "OoC", "ooc"},
    {"Info", "Info", "info"},
    {"News", "News", "news"},
    {"Item", "Items", "item"},
    {"Document", "Documents", "document"},
    {"Background", "Background", "background"},
    {"Story", "Stories", "story"},
};

const std::vector<std::string> TagTypes = {"Location", "Character", "Event", "Organization",
                                           "Source"};

std::string PageCategory::URLRoot() const {
  std::string root = Plural;
  std::transform(root.begin(), root.end(), root.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return root;
}

}  // namespace model
