#include <gtest/gtest.h>

#include "controllers/site_fixture.h"

namespace {

using testing_support::SiteTest;

class Lists : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    LoadArchive();
  }
  static bool has(const std::string& body, const std::string& text) { return body.find(text) != std::string::npos; }
};

TEST_F(Lists, IndexListsPublishedListedPagesWithTheirPrimaryTags) {
  auto a = Serve("GET", "/");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.headers.Get("X-Route-Index"), "2");
  EXPECT_TRUE(has(a.body, "Into the Dark Forest"));
  EXPECT_TRUE(has(a.body, "Forest News"));
  EXPECT_FALSE(has(a.body, "Draft in the Forest")) << "unpublished";
  EXPECT_FALSE(has(a.body, "Old Town Ledger")) << "specific";
  EXPECT_TRUE(has(a.body, "<title>All pages - Test Archive</title>"));
  EXPECT_TRUE(has(a.body, "/stories/Dark_Forest")) << "primary tag linked within its category";
}

TEST_F(Lists, HostileNamesAreEscapedWhereTheyLand) {
  auto a = Serve("GET", "/");
  ASSERT_EQ(a.status, 200);
  EXPECT_FALSE(has(a.body, "<script>alert(\"tag\")"));
  EXPECT_FALSE(has(a.body, "<img src=x"));
  EXPECT_FALSE(has(a.body, "<b>Bold</b>"));
  EXPECT_TRUE(has(a.body, "&lt;b&gt;Bold&lt;/b&gt; &amp; &#34;quoted&#34;")) << a.body;
  EXPECT_TRUE(has(a.body, "&#34;&gt;&lt;img src=x onerror=alert(1)&gt;"));
  // A name with "/" in it has no list to link to: its chip is text.
  EXPECT_TRUE(has(a.body, "</span> &lt;script&gt;alert(&#34;tag&#34;)&lt;/script&gt;</span>")) << a.body;

  auto tag = Serve("GET", "/javascript:alert(1)");
  ASSERT_EQ(tag.status, 200) << tag.body;
  EXPECT_FALSE(has(tag.body, "href=\"javascript:"));
}

TEST_F(Lists, CategoryListsIgnoreTheLetterCaseOfThePath) {
  for (const char* path : {"/stories/", "/Stories/"}) {
    auto a = Serve("GET", path);
    ASSERT_EQ(a.status, 200) << path;
    EXPECT_EQ(a.headers.Get("X-Route-Index"), "10");
    EXPECT_TRUE(has(a.body, "Into the Dark Forest"));
    EXPECT_FALSE(has(a.body, "Forest News")) << "a news item";
    EXPECT_TRUE(has(a.body, "aria-current")) << "the active category is marked";
  }
  auto empty = Serve("GET", "/documents/");
  EXPECT_EQ(empty.status, 200);
  EXPECT_FALSE(has(empty.body, "Into the Dark Forest"));
}

TEST_F(Lists, TagListsAcrossAndWithinCategories) {
  for (const char* path : {"/Dark_Forest", "/Dark%20Forest"}) {
    auto all = Serve("GET", path);
    ASSERT_EQ(all.status, 200) << path;
    EXPECT_EQ(all.headers.Get("X-Route-Index"), "3");
    EXPECT_TRUE(has(all.body, "Into the Dark Forest"));
    EXPECT_TRUE(has(all.body, "Draft in the Forest")) << "tag lists ignore the published flag";
    EXPECT_TRUE(has(all.body, "Forest News"));
  }
  for (const char* path : {"/stories/Dark_Forest", "/stories/Dark%20Forest"}) {
    auto within = Serve("GET", path);
    ASSERT_EQ(within.status, 200) << path;
    EXPECT_TRUE(has(within.body, "Draft in the Forest"));
    EXPECT_FALSE(has(within.body, "Forest News"));
  }
}

TEST_F(Lists, UnknownAndDisabledTagsAnswer404WithTheLookupMessage) {
  for (const char* path : {"/Old_Town", "/stories/No_Such_Tag", "/stories", "/favicon.ico"}) {
    auto a = Serve("GET", path);
    EXPECT_EQ(a.status, 404) << path;
    EXPECT_EQ(a.body, "not found") << path;
    EXPECT_EQ(a.headers.Get("Content-Type"), "text/plain; charset=utf-8");
  }
  auto listed = Serve("GET", "/items/Old_Town");
  EXPECT_EQ(listed.status, 404) << "a disabled tag has no list";
}

TEST_F(Lists, OtherPathsAndMethodsAreDeclined) {
  struct Case { const char* method; const char* path; };
  for (const Case& c : {Case{"GET", "/stories/a/b"}, Case{"GET", "/user/other"}, Case{"POST", "/"},
                        Case{"HEAD", "/"}, Case{"HEAD", "/stories/"}}) {
    auto a = Serve(c.method, c.path);
    EXPECT_EQ(a.status, 404) << c.method << " " << c.path;
    EXPECT_EQ(a.body, std::string("Not Found: ") + c.path);
  }
}

TEST_F(Lists, DatabaseFailuresAnswer500WithTheirText) {
  Run("DROP TABLE page");
  for (const char* path : {"/", "/stories/", "/Dark_Forest"}) {
    auto a = Serve("GET", path);
    EXPECT_EQ(a.status, 500) << path;
    EXPECT_NE(a.body.find("page' doesn't exist"), std::string::npos) << a.body;
  }
}

}  // namespace
