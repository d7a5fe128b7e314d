// Entity tags and the If-None-Match and If-Range comparisons.
#include "platform/http/etag.h"

#include <gtest/gtest.h>

#include <regex>

namespace platform::http {
namespace {

TEST(ETag, ContentTagsNameTheBytes) {
  std::string page(100000, 'x');
  std::string tag = ContentETag(page);
  EXPECT_TRUE(std::regex_match(tag, std::regex("\"[0-9a-f]{32}\""))) << tag;
  EXPECT_EQ(ContentETag(page), tag);
  page[54321] = 'y';
  EXPECT_NE(ContentETag(page), tag);
  EXPECT_NE(ContentETag(""), ContentETag(std::string(1, '\0')));
}

TEST(ETag, FileTagsChangeWithSizeOrTime) {
  std::string tag = FileETag(0x2a63, {0x6b292db7, 0x1f});
  EXPECT_EQ(tag, "\"2a63-6b292db7.1f\"");
  EXPECT_NE(FileETag(0x2a64, {0x6b292db7, 0x1f}), tag);
  EXPECT_NE(FileETag(0x2a63, {0x6b292db7, 0x20}), tag);
  EXPECT_NE(FileETag(0x2a63, {0x6b292db8, 0x1f}), tag);
  // The widest tag there is.
  EXPECT_EQ(FileETag(UINT64_MAX, {-1, 999999999}), "\"ffffffffffffffff-ffffffffffffffff.3b9ac9ff\"");
}

TEST(ETag, CodedTagsAreDistinctPerCoding) {
  EXPECT_EQ(CodedETag("\"abc\"", Coding::Identity), "\"abc\"");
  EXPECT_EQ(CodedETag("\"abc\"", Coding::Gzip), "\"abc-gzip\"");
  EXPECT_EQ(CodedETag("\"abc\"", Coding::Zstd), "\"abc-zstd\"");
}

TEST(ETag, IfNoneMatchUsesTheWeakComparison) {
  struct Case {
    std::vector<std::string> fields;
    bool hit;
  };
  const std::string tag = "\"abc\"";
  for (const Case& c : {
           Case{{}, false}, Case{{""}, false}, Case{{"\"abc\""}, true}, Case{{"W/\"abc\""}, true},
           Case{{"\"x\", \"abc\""}, true}, Case{{"\"x\",\"y\"", " \"abc\" "}, true}, Case{{"*"}, true},
           Case{{"\"abc-gzip\""}, false}, Case{{"\"ab\""}, false}, Case{{"abc"}, false},  // unquoted is not a tag
           Case{{"\"a,b\", \"abc\""}, true},                                              // a comma inside a tag
           Case{{"\"abc"}, false},                                                        // unterminated
           Case{{"garbage, \"abc\""}, true}, Case{{"\"ABC\""}, false},                    // tags compare exactly
       }) {
    Headers h;
    for (const auto& f : c.fields) h.Add("If-None-Match", f);
    std::string shown;
    for (const auto& f : c.fields) shown += "[" + f + "]";
    EXPECT_EQ(NoneMatchHits(h, tag), c.hit) << shown;
  }
}

TEST(ETag, IfRangeUsesTheStrongComparison) {
  EXPECT_TRUE(StrongMatch("\"abc\"", "\"abc\""));
  EXPECT_TRUE(StrongMatch(" \"abc\" ", "\"abc\""));
  EXPECT_FALSE(StrongMatch("W/\"abc\"", "\"abc\""));
  EXPECT_FALSE(StrongMatch("\"abc\"", "W/\"abc\""));
  EXPECT_FALSE(StrongMatch("\"abc-gzip\"", "\"abc\""));
  EXPECT_FALSE(StrongMatch("abc", "abc"));
}

}  // namespace
}  // namespace platform::http
