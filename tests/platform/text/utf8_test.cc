#include "platform/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform::text;

TEST(DecodeRune, ValidSequencesRoundTrip) {
  struct {
    std::string bytes;
    char32_t rune;
  } cases[] = {
      {"A", U'A'},
      {"\x7f", 0x7F},
      {"\xc2\x80", 0x80},
      {"\xdf\xbf", 0x7FF},
      {"\xe0\xa0\x80", 0x800},
      {"\xe2\x82\xac", 0x20AC},
      {"\xef\xbf\xbf", 0xFFFF},  // a noncharacter, but valid UTF-8
      {"\xf0\x90\x80\x80", 0x10000},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF},
  };
  for (const auto& c : cases) {
    const std::string s = "x" + c.bytes + "y";
    char32_t rune = 0;
    EXPECT_EQ(DecodeRune(s, 1, rune), c.bytes.size()) << c.bytes;
    EXPECT_EQ(rune, c.rune) << c.bytes;
    std::string encoded;
    AppendRune(c.rune, encoded);
    EXPECT_EQ(encoded, c.bytes);
  }
}

TEST(DecodeRune, InvalidSequencesDecodeToNothing) {
  const char* cases[] = {
      "\x80",
      "\xbf",  // continuation bytes with no lead
      "\xc0\x80",
      "\xc1\xbf",          // overlong two-byte forms
      "\xe0\x9f\xbf",      // overlong three-byte form
      "\xf0\x8f\xbf\xbf",  // overlong four-byte form
      "\xed\xa0\x80",
      "\xed\xbf\xbf",      // surrogates
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xf5\x80\x80\x80",
      "\xf8\x88\x80\x80\x80",
      "\xff",
      "\xc3\x28",
      "\xe2\x28\xa1",
      "\xf0\x9f\x98\x41",  // a later byte is no continuation
  };
  for (const char* c : cases) {
    char32_t rune;
    EXPECT_EQ(DecodeRune(c, 0, rune), 0u) << testing::PrintToString(std::string(c));
  }
  // Cut short by the end of the text, even when more would follow in memory.
  const std::string whole = "ab\xf0\x9f\x98\x80";
  for (std::size_t cut = 3; cut < whole.size(); ++cut) {
    char32_t rune;
    EXPECT_EQ(DecodeRune(std::string_view(whole).substr(0, cut), 2, rune), 0u) << cut;
  }
}

}  // namespace
