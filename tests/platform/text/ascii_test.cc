#include "platform/text/ascii.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::text;

TEST(ASCII, FoldsOnlyTheLetters) {
  struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Content-Type", "content-TYPE", true},
      {"", "", true},
      {"@[", "`{", false},              // the bytes 32 above '@' and '[' are no letters' cases
      {"\xc3\x84", "\xc3\xa4", false},  // Ä and ä: not ASCII, not folded
      {"\xe2\x84\xaa", "k", false},     // the Kelvin sign is no 'k' here
      {"tags", "tag", false},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualFoldASCII(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
  EXPECT_EQ(ToLowerASCII("AZaz@[`{\xc3\x84-09"), "azaz@[`{\xc3\x84-09");
  EXPECT_EQ(ToUpperASCII("AZaz@[`{\xc3\xa4-09"), "AZAZ@[`{\xc3\xa4-09");
}

}  // namespace
