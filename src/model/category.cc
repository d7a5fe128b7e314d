#include "model/category.h"

#include "platform/text/ascii.h"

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

const std::vector<std::string> TagTypes = {"Location", "Character", "Event", "Organization", "Source"};

std::string PageCategory::URLRoot() const { return platform::text::ToLowerASCII(Plural); }

}  // namespace model
