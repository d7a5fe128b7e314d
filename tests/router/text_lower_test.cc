#include <gtest/gtest.h>

#include "router/lower.h"
#include "router/response/text.h"
#include "support/recording_writer.h"

namespace {

TEST(Text, SetsTypeStatusAndExactBody) {
  testing_support::RecordingWriter w;
  w.Header().Set("Content-Type", "text/html");
  response::Text(w, 401, "Not logged in");
  EXPECT_EQ(w.status, 401);
  EXPECT_EQ(w.sent.Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.body.size(), 13u);
  EXPECT_EQ(w.sent.Get("Cache-Control"), "no-store");  // an error may be a passing one

  testing_support::RecordingWriter empty;
  response::Text(empty, 204, "");
  EXPECT_TRUE(empty.wroteHeader());
  EXPECT_EQ(empty.status, 204);
  EXPECT_EQ(empty.body, "");
  EXPECT_EQ(empty.sent.Get("Cache-Control"), "");
}

TEST(ToLower, UnicodeSimpleMappingKeepsInvalidBytes) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/UI/App.CSS", "/ui/app.css"},
      {"/Stories/\xc3\x84Rger/X", "/stories/\xc3\xa4rger/x"},    // ASCII, then a rune, then ASCII
      {"\xc3\x84\xce\x9f\xce\x94", "\xc3\xa4\xce\xbf\xce\xb4"},  // ÄΟΔ -> äοδ
      {"\xc4\xb0", "i"},                                         // İ -> i (simple mapping)
      {"\xe2\x84\xaa", "k"},                                     // Kelvin sign -> k
      {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},                  // Deseret
      {"A\xff\xfe"
       "B\xc3",
       "a\xff\xfe"
       "b\xc3"},                 // invalid bytes pass through
      {"\xc0\xaf", "\xc0\xaf"},  // overlong stays
  };
  for (const auto& c : cases) EXPECT_EQ(router::ToLower(c.in), c.out) << c.in;
}

// Only text that ToLower leaves as it is may skip it.
TEST(ToLower, LowerASCIITextIsRecognised) {
  struct {
    const char* in;
    bool lower;
  } cases[] = {
      {"", true},
      {"/nothing/here/", true},
      {"/ui/site.css?@[`{", true},
      {"/ui/Site.css", false},
      {"/A", false},
      {"Z/", false},
      {"/caf\xc3\xa9", false},  // lower-case, but not ASCII
      {"/\x7f\x80", false},
      // Longer texts go eight bytes at a time, the last word overlapping.
      {"/stories/dark_forest-1@[`{/", true},
      {"/stories/dark_forest-1@[`{/Z", false},
      {"/storieS/dark_forest", false},
      {"/stories/dArk_forest", false},
      {"/stories/dark_fo\xc3\xa9st", false},
      {"Abcdefgh", false},
      {"abcdefgH", false},
      {"abcdefgh", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(router::IsLowerASCII(c.in), c.lower) << c.in;
    if (c.lower) {
      EXPECT_EQ(router::ToLower(c.in), c.in);
    }
  }
  // Every byte at every place of a short and a long text.
  for (std::size_t size : {5u, 17u}) {
    for (std::size_t at = 0; at < size; ++at) {
      for (int b = 0; b < 256; ++b) {
        std::string text(size, 'a');
        text[at] = static_cast<char>(b);
        EXPECT_EQ(router::IsLowerASCII(text), b < 0x80 && (b < 'A' || b > 'Z')) << size << " " << at << " " << b;
      }
    }
  }
}

}  // namespace
