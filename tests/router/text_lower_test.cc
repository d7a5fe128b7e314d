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

}  // namespace
