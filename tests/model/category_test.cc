#include "model/category.h"

#include <gtest/gtest.h>

#include "model/tag.h"

namespace model {
namespace {

TEST(PageCategories, KeysInRouteOrderWithRootsFromThePlural) {
  std::vector<std::string> seen;
  for (const auto& category : PageCategories) {
    seen.push_back(category.Key + " " + category.Plural + " " + category.Icon + " " + category.URLRoot());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "OoC OoC ooc ooc",
                      "Info Info info info",
                      "News News news news",
                      "Item Items item items",
                      "Document Documents document documents",
                      "Background Background background background",
                      "Story Stories story stories",
                  }));
}

TEST(TagTypes, InOrder) {
  EXPECT_EQ(TagTypes, (std::vector<std::string>{"Location", "Character", "Event", "Organization", "Source"}));
}

struct ValidateCase {
  std::string name;
  std::string type;
  std::string tagName;
  std::string error;  // empty when valid
};

class TagValidate : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(TagValidate, ChecksTypeThenLength) {
  const ValidateCase& c = GetParam();
  auto valid = Tag{"any", c.type, c.tagName}.Validate();
  if (c.error.empty()) {
    EXPECT_TRUE(valid.has_value()) << valid.error().message;
  } else {
    ASSERT_FALSE(valid.has_value());
    EXPECT_EQ(valid.error().message, c.error);
  }
}

std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

INSTANTIATE_TEST_SUITE_P(Table, TagValidate,
                         ::testing::Values(ValidateCase{"each_type_location", "Location", "Old Town Hall", ""},
                                           ValidateCase{"each_type_character", "Character", "x", ""},
                                           ValidateCase{"each_type_event", "Event", "x", ""},
                                           ValidateCase{"each_type_organization", "Organization", "x", ""},
                                           ValidateCase{"each_type_source", "Source", "x", ""},
                                           ValidateCase{"bytes_64", "Source", std::string(64, 'a'), ""},
                                           ValidateCase{"bytes_65", "Source", std::string(65, 'a'), "invalid length"},
                                           ValidateCase{"three_byte_chars_63", "Event", repeat("€", 21), ""},
                                           ValidateCase{"three_byte_chars_66", "Event", repeat("€", 22),
                                                        "invalid length"},
                                           ValidateCase{"emoji_64", "Event", repeat("🐉", 16), ""},
                                           ValidateCase{"empty_name", "Location", "", "invalid length"},
                                           ValidateCase{"lower_case_type", "location", "x", "invalid tag type"},
                                           ValidateCase{"trailing_space_type", "Location ", "x", "invalid tag type"},
                                           ValidateCase{"empty_type", "", "x", "invalid tag type"},
                                           ValidateCase{"type_checked_first", "Place", "", "invalid tag type"}),
                         [](const auto& info) { return info.param.name; });

TEST(TagHook, OnlySpacesBecomeUnderscores) {
  EXPECT_EQ((Tag{"", "", "Old Town Hall"}.Hook()), "Old_Town_Hall");
  EXPECT_EQ((Tag{"", "", " two  spaces "}.Hook()), "_two__spaces_");
  EXPECT_EQ((Tag{"", "", "Tab\tand_Under Café"}.Hook()), "Tab\tand_Under_Café");
  EXPECT_EQ((Tag{"", "", "<b>&\"'"}.Hook()), "<b>&\"'");
}

}  // namespace
}  // namespace model
