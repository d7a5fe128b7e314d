#include "platform/text/trim.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::text;

TEST(TrimBlanks, OnlySpacesAndTabsAtTheEnds) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""}, {" \t ", ""}, {"\tx  y ", "x  y"}, {"\r\nx\n", "\r\nx\n"}, {" \fa\v ", "\fa\v"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimBlanks(c.in), c.out) << '"' << c.in << '"';
}

}  // namespace
