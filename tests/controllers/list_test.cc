#include <gtest/gtest.h>

#include "controllers/site_fixture.h"
#include "server/server/server.h"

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
  struct Case {
    const char* method;
    const char* path;
  };
  for (const Case& c : {Case{"GET", "/stories/a/b"}, Case{"GET", "/user/other"}, Case{"POST", "/"}, Case{"HEAD", "/"},
                        Case{"HEAD", "/stories/"}}) {
    auto a = Serve(c.method, c.path);
    EXPECT_EQ(a.status, 404) << c.method << " " << c.path;
    EXPECT_EQ(a.body, std::string("Not Found: ") + c.path);
  }
}

// The links of a page's pager, each as `rel href text`.
std::vector<std::string> pagerLinks(const std::string& body) {
  std::vector<std::string> links;
  const std::string open = "<a class=\"pager-link\" ";
  for (std::size_t at = body.find(open); at != std::string::npos; at = body.find(open, at + 1)) {
    std::size_t end = body.find("</a>", at);
    links.push_back(body.substr(at + open.size(), end - at - open.size()));
  }
  return links;
}

// Past view.listPage pages a list comes a page at a time, in page id
// order, linked both ways; up to it, it is the whole list as ever.
TEST_F(Lists, LongListsComeInPagesLinkedBothWays) {
  const auto saved = server::Main.Config.View.ListPage;
  const std::string whole = Serve("GET", "/").body;
  struct Case {
    std::int64_t perPage;
    std::string target, api;
    std::vector<std::string> shown, links;
  };
  const std::string p1 = "Into the Dark Forest", p2 = "Draft in the Forest", p3 = "Forest News";
  const std::string first = "href=\"/\">First page";
  for (const Case& c : {
           Case{1, "/", "/api/pages", {p1}, {"rel=\"next\" href=\"/?after=p1\">Next page"}},
           Case{1,
                "/?after=p1",
                "/api/pages",
                {p3},
                {first, "rel=\"prev\" href=\"/?before=p3\">Previous page",
                 "rel=\"next\" href=\"/?after=p3\">Next page"}},
           Case{1,
                "/?after=p3",
                "/api/pages",
                {"&lt;b&gt;Bold&lt;/b&gt;"},
                {first, "rel=\"prev\" href=\"/?before=p5\">Previous page"}},
           Case{1, "/?before=p3", "/api/pages", {p1}, {"rel=\"next\" href=\"/?after=p1\">Next page"}},
           Case{1, "/?after=zz", "/api/pages", {}, {first, "rel=\"prev\" href=\"/?before=zz\">Previous page"}},
           Case{1, "/?before=a", "/api/pages", {}, {first}},
           Case{2,
                "/Dark_Forest",
                "/api/tags/Dark_Forest",
                {p1, p2},
                {"rel=\"next\" href=\"/Dark_Forest?after=p2\">Next page"}},
           Case{1,
                "/stories/dark_forest?after=p1",
                "/api/stories/Dark_Forest",
                {p2},
                {"href=\"/stories/Dark_Forest\">First page",
                 "rel=\"prev\" href=\"/stories/Dark_Forest?before=p2\">Previous page"}},
       }) {
    server::Main.Config.View.ListPage = c.perPage;
    auto a = Serve("GET", c.target);
    server::Main.Config.View.ListPage = saved;
    ASSERT_EQ(a.status, 200) << c.target << a.body;
    std::size_t cards = 0;
    for (std::size_t at = 0; (at = a.body.find("<li class=\"card\"", at)) != std::string::npos; ++at) ++cards;
    EXPECT_EQ(cards, c.shown.size()) << c.target;
    for (const auto& name : c.shown) EXPECT_TRUE(has(a.body, name)) << c.target << " lacks " << name;
    EXPECT_EQ(pagerLinks(a.body), c.links) << c.target;
    EXPECT_TRUE(has(a.body, "data-api=\"" + c.api + "\"")) << c.target;
  }
  // Three listed pages: at three a page the index is whole, byte for byte.
  server::Main.Config.View.ListPage = 3;
  auto at = Serve("GET", "/?after=p1");
  server::Main.Config.View.ListPage = saved;
  EXPECT_EQ(at.body, whole);
  EXPECT_FALSE(has(whole, "class=\"pager\""));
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
