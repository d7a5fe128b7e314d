// Where the lists lead: cards to their pages (view.pageURL), the API's and
// the feeds' page addresses.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "controllers/site_fixture.h"
#include "controllers/site_url.h"
#include "server/server/server.h"

namespace {

namespace json = boost::json;
using testing_support::SiteTest;

bool has(const std::string& body, const std::string& text) { return body.find(text) != std::string::npos; }

class Links : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    LoadArchive();
  }
  void TearDown() override {
    server::Main.Config.View.PageURL.clear();
    server::Main.Config.Server.URL.clear();
    SiteTest::TearDown();
  }
};

TEST(PageAddress, PutsTheIdAsOnePathSegment) {
  EXPECT_EQ(controllers::PageAddress("https://w.example/wiki/{id}", "Dark Forest/1?#%"),
            "https://w.example/wiki/Dark%20Forest%2F1%3F%23%25");
  EXPECT_EQ(controllers::PageAddress("/read?page={id}&v=1", "p1"), "/read?page=p1&v=1");
  EXPECT_EQ(controllers::PageAddress("https://w.example/{id}/{id}", ".."), "https://w.example/%2E%2E/{id}");
}

TEST_F(Links, WithoutPageURLCardTitlesAreText) {
  auto a = Serve("GET", "/");
  ASSERT_EQ(a.status, 200);
  EXPECT_TRUE(has(a.body, "<h2 class=\"card-title\">Into the Dark Forest</h2>"));
  auto api = Serve("GET", "/api/pages");
  EXPECT_FALSE(has(api.body, "\"url\""));
}

TEST_F(Links, CardsTheAPIAndFeedEntriesLeadToThePageAddress) {
  server::Main.Config.View.PageURL = "https://wiki.example.org/wiki/{id}?from=archive";
  Run("UPDATE page SET id = 'p 1/?' WHERE id = 'p1'; UPDATE page_tag SET page_id = 'p 1/?' WHERE page_id = 'p1'");
  const std::string address = "https://wiki.example.org/wiki/p%201%2F%3F?from=archive";
  for (const char* target : {"/", "/stories/", "/Dark_Forest", "/stories/Dark_Forest"}) {
    auto a = Serve("GET", target);
    ASSERT_EQ(a.status, 200) << target;
    EXPECT_TRUE(has(a.body, "<h2 class=\"card-title\"><a href=\"" + address + "\">Into the Dark Forest</a></h2>"))
        << target << "\n"
        << a.body;
  }

  auto api = Serve("GET", "/api/stories/");
  ASSERT_EQ(api.status, 200);
  bool found = false;
  const json::value headers = json::parse(api.body);
  for (const auto& h : headers.as_array()) {
    EXPECT_TRUE(h.as_object().contains("url"));
    if (h.at("id") == "p 1/?") {
      found = true;
      EXPECT_EQ(h.at("url"), json::value(address));
    }
  }
  EXPECT_TRUE(found) << api.body;

  auto feed = Serve("GET", "/feeds/stories.atom");
  ASSERT_EQ(feed.status, 200);
  EXPECT_TRUE(has(feed.body,
                  "<link rel=\"alternate\" type=\"text/html\" href=\"https://wiki.example.org/wiki/"
                  "p%201%2F%3F?from=archive\"/>\n</entry>"))
      << feed.body;
  EXPECT_TRUE(has(feed.body, "<link rel=\"alternate\" type=\"text/html\" href=\"stories/\"/>\n<entry>"))
      << "the feed's own alternate is still its list";
}

}  // namespace

namespace {

struct NameCase {
  std::string target, name, description;
};

// The heading says what the list is; the title and the description add the
// site's title. The page model keeps its fixed title line.
TEST_F(Links, ListsNameThemselves) {
  const std::vector<NameCase> cases = {
      {"/", "All pages", "All pages in Test Archive: 3 pages"},
      {"/stories/", "Stories", "Stories in Test Archive: 2 pages"},
      {"/Dark_Forest", "Dark Forest (Location)", "Dark Forest (Location), Test Archive: 3 pages"},
      {"/stories/Dark%20Forest", "Dark Forest (Location) in Stories",
       "Dark Forest (Location) in Stories, Test Archive: 2 pages"},
      {"/news/Dark_Forest", "Dark Forest (Location) in News", "Dark Forest (Location) in News, Test Archive: 1 page "},
  };
  for (const NameCase& c : cases) {
    auto a = Serve("GET", c.target);
    ASSERT_EQ(a.status, 200) << c.target;
    EXPECT_TRUE(has(a.body, "<h1>" + c.name + "</h1>")) << c.target;
    EXPECT_TRUE(has(a.body, "<title>" + c.name + " - Test Archive</title>")) << c.target;
    EXPECT_TRUE(has(a.body, "<meta name=\"description\" content=\"" + c.description)) << c.target << "\n"
                                                                                      << a.body.substr(0, 600);
  }
  auto login = Serve("GET", "/user/login");
  EXPECT_TRUE(has(login.body, "<title>Login - Test Archive</title>"));
}

TEST_F(Links, AListedTagsMarkupStaysText) {
  Run("INSERT INTO tag (id, type, name, disabled) VALUES ('t9', 'Event', '<b>Bold & \\'x\\'', 0);"
      "INSERT INTO page_tag (page_id, tag_id, `primary`) VALUES ('p1', 't9', 0)");
  auto a = Serve("GET", "/%3Cb%3EBold%20%26%20'x'");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_TRUE(has(a.body, "<title>&lt;b&gt;Bold &amp; &#39;x&#39; (Event) - Test Archive</title>"))
      << a.body.substr(0, 800);
  EXPECT_TRUE(has(a.body, "<h1>&lt;b&gt;Bold &amp; &#39;x&#39; (Event)</h1>"));
  EXPECT_FALSE(has(a.body, "<b>Bold"));
}

}  // namespace

namespace {

// A chip links only where the tag's list answers.
TEST_F(Links, TagChipsLinkOnlyToListsThatAnswer) {
  Run(R"sql(
INSERT INTO tag (id, type, name, disabled) VALUES ('u1', 'Event', 'Market_Square', 0), ('u2', 'Event', 'Either/Or', 0),
  ('u3', 'Event', '..', 0);
INSERT INTO page (id, name, author, category, fictional_date, publish_date, edit_date, dated, `specific`, published, unlisted) VALUES
  ('q1', 'Disabled Tag Story', 'ann', 'Story', '1203-05-01 00:00:00', '2017-03-09 18:30:00', '2017-03-10 08:00:00', 1, 0, 1, 0),
  ('q2', 'Underscore Story', 'ann', 'Story', '1203-05-01 00:00:00', '2017-03-09 18:30:00', '2017-03-10 08:00:00', 1, 0, 1, 0),
  ('q3', 'Slash Story', 'ann', 'Story', '1203-05-01 00:00:00', '2017-03-09 18:30:00', '2017-03-10 08:00:00', 1, 0, 1, 0),
  ('q4', 'Dots Story', 'ann', 'Story', '1203-05-01 00:00:00', '2017-03-09 18:30:00', '2017-03-10 08:00:00', 1, 0, 1, 0);
INSERT INTO page_tag (page_id, tag_id, `primary`) VALUES ('q1', 't3', 1), ('q2', 'u1', 1), ('q3', 'u2', 1), ('q4', 'u3', 1);
)sql");
  auto a = Serve("GET", "/stories/");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_TRUE(has(a.body, "<a class=\"tag card-tag\" href=\"/stories/Dark_Forest\">")) << a.body;
  const std::vector<std::string> unlinked = {"Old Town", "Market_Square", "Either/Or", ".."};
  for (const std::string& name : unlinked) {
    const std::string chip = "<span class=\"tag-type\">";
    const std::string end = "</span> " + name + "</span>\n  </li>";
    EXPECT_TRUE(has(a.body, end)) << name << "\n" << a.body;
    EXPECT_FALSE(has(a.body, "</span> " + name + "</a>")) << name;
    EXPECT_TRUE(has(a.body, "<span class=\"tag card-tag\">" + chip)) << name;
  }
  EXPECT_FALSE(has(a.body, "Old_Town\"")) << "no link to a disabled tag";
  EXPECT_FALSE(has(a.body, "Market_Square\""));
  EXPECT_FALSE(has(a.body, "Either%2FOr"));
  EXPECT_FALSE(has(a.body, "%2E%2E"));
}

// The disabled tags are read only for lists that show a primary tag, and a
// failure to read them fails the page as a failed listing does.
TEST_F(Links, ListsWithoutPrimaryTagsNeedNoTagLookup) {
  Run("ALTER TABLE tag CHANGE disabled switched_off BOOLEAN");
  auto a = Serve("GET", "/documents/");
  EXPECT_EQ(a.status, 200) << "an empty list reads no tags";
  auto b = Serve("GET", "/stories/");
  EXPECT_EQ(b.status, 500);
  EXPECT_NE(b.body.find("Unknown column 'disabled'"), std::string::npos) << b.body;
}

}  // namespace

namespace {

TEST_F(Links, TheTagIndexListsEnabledTagsByTypeWithTheirPageCounts) {
  Run("INSERT INTO tag (id, type, name, disabled) VALUES ('u1', 'Location', 'Market_Square', 0), "
      "('u2', 'Location', 'Abbey', 0), ('u3', 'Odd type', 'Stray', 0);"
      "INSERT INTO page_tag (page_id, tag_id, `primary`) VALUES ('p1', 'u2', 0), ('p1', 'u2', 0), ('gone', 'u2', 0)");
  auto a = Serve("GET", "/tags/");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.headers.Get("X-Route-Index"), "14");
  EXPECT_TRUE(has(a.body, "<title>Tags - Test Archive</title>"));
  EXPECT_TRUE(has(a.body, "<h1>Tags</h1>"));
  // Known types in their order, then the others; names in order within each.
  std::vector<std::string> inOrder = {
      "<h2 id=\"tags-0\">Location</h2>",
      "<a class=\"tag\" href=\"/Abbey\">Abbey</a> <span class=\"tag-count\">1 page</span>",
      "<a class=\"tag\" href=\"/Dark_Forest\">Dark Forest</a> <span class=\"tag-count\">3 pages</span>",
      "<span class=\"tag\">Market_Square</span> <span class=\"tag-count\">0 pages</span>",
      "<h2 id=\"tags-1\">Character</h2>",
      "<span class=\"tag\">&lt;script&gt;alert(&#34;tag&#34;)&lt;/script&gt;</span> <span class=\"tag-count\">2 pages",
      "<h2 id=\"tags-2\">Source</h2>",
      "<a class=\"tag\" href=\"/javascript%3Aalert%281%29\">javascript:alert(1)</a>",
      "<h2 id=\"tags-3\">Odd type</h2>",
      "<a class=\"tag\" href=\"/Stray\">Stray</a> <span class=\"tag-count\">0 pages</span>",
  };
  std::size_t at = 0;
  for (const std::string& part : inOrder) {
    std::size_t found = a.body.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\n" << a.body;
    at = found + part.size();
  }
  EXPECT_FALSE(has(a.body, "Old Town")) << "a disabled tag";
  EXPECT_FALSE(has(a.body, "<script>alert"));
}

TEST_F(Links, TagsUnderTagsAnswerAsTheirListsAcrossCategories) {
  auto across = Serve("GET", "/Dark_Forest");
  for (const char* target : {"/tags/Dark_Forest", "/TAGS/Dark%20Forest"}) {
    auto a = Serve("GET", target);
    ASSERT_EQ(a.status, 200) << target;
    EXPECT_EQ(a.headers.Get("X-Route-Index"), "15");
    EXPECT_EQ(a.body, across.body) << target;
  }
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body;
  };
  for (const Case& c :
       {Case{"GET", "/tags/Old_Town", 404, "not found"}, Case{"GET", "/tags/a/b", 404, "Not Found: /tags/a/b"},
        Case{"HEAD", "/tags/", 404, "Not Found: /tags/"},
        Case{"POST", "/tags/Dark_Forest", 404, "Not Found: /tags/Dark_Forest"},
        Case{"GET", "/tags", 404, "not found"}}) {
    auto a = Serve(c.method, c.target);
    EXPECT_EQ(a.status, c.status) << c.target;
    EXPECT_EQ(a.body, c.body) << c.target;
  }
}

}  // namespace

namespace {

TEST_F(Links, EachListHasOneCanonicalAddressAndPreviewData) {
  struct Case {
    const char* target;
    const char* path;
  };
  const std::vector<Case> cases = {{"/", "/"},
                                   {"/Stories/", "/stories/"},
                                   {"/Dark%20Forest", "/Dark_Forest"},
                                   {"/TAGS/Dark_Forest", "/Dark_Forest"},
                                   {"/STORIES/dark_forest", "/stories/Dark_Forest"}};
  for (const std::string url : {"", "https://archive.example.org"}) {
    server::Main.Config.Server.URL = url;
    for (const Case& c : cases) {
      auto a = Serve("GET", c.target);
      ASSERT_EQ(a.status, 200) << c.target;
      // Without the site's address there is no absolute one to name.
      EXPECT_EQ(has(a.body, "<link rel=\"canonical\" href=\"" + url + c.path + "\">"), !url.empty())
          << c.target << "\n"
          << a.body.substr(0, 1500);
      EXPECT_EQ(has(a.body, "<meta property=\"og:url\" content=\"" + url + c.path + "\">"), !url.empty()) << c.target;
      if (url.empty()) {
        EXPECT_FALSE(has(a.body, "rel=\"canonical\"")) << c.target;
      }
    }
  }
  auto a = Serve("GET", "/stories/Dark_Forest");
  EXPECT_TRUE(has(a.body, "<meta property=\"og:title\" content=\"Dark Forest (Location) in Stories - Test Archive\">"));
  EXPECT_TRUE(has(a.body,
                  "<meta property=\"og:description\" content=\"Dark Forest (Location) in Stories, Test "
                  "Archive: 2 pages written by the community"));
  EXPECT_TRUE(has(a.body, "<meta property=\"og:site_name\" content=\"Test Archive\">"));
  EXPECT_TRUE(has(a.body, "<meta property=\"og:type\" content=\"website\">"));
}

TEST_F(Links, RobotsTextOpensTheListsAndNamesTheSitemap) {
  auto a = Serve("GET", "/robots.txt");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.headers.Get("X-Route-Index"), "16");
  EXPECT_EQ(a.headers.Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(a.body, "User-agent: *\nAllow: /\nDisallow: /user/\nAllow: /user/login\n");
  server::Main.Config.Server.URL = "https://archive.example.org";
  EXPECT_EQ(Serve("GET", "/robots.txt").body,
            "User-agent: *\nAllow: /\nDisallow: /user/\nAllow: /user/login\n\nSitemap: "
            "https://archive.example.org/sitemap.xml\n");
  // Other names and methods are still the tag lists' and the router's.
  EXPECT_EQ(Serve("GET", "/robots.txt2").body, "not found");
  EXPECT_EQ(Serve("HEAD", "/robots.txt").status, 404);
  EXPECT_EQ(Serve("GET", "/favicon.ico").body, "not found");
}

TEST_F(Links, TheSitemapListsEveryListWithItsNewestEdit) {
  auto none = Serve("GET", "/sitemap.xml");
  EXPECT_EQ(none.status, 404) << "no sitemap without the site's address";
  EXPECT_EQ(none.body, "Not Found: /sitemap.xml");

  server::Main.Config.Server.URL = "https://archive.example.org";
  Run("INSERT INTO tag (id, type, name, disabled) VALUES ('u1', 'Event', 'Market_Square', 0), ('u2', 'Event', 'Idle', "
      "0)");
  auto a = Serve("GET", "/sitemap.xml");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.headers.Get("X-Route-Index"), "17");
  EXPECT_EQ(a.headers.Get("Content-Type"), "application/xml; charset=utf-8");
  const std::string root = "<url><loc>https://archive.example.org";
  for (const std::string& entry : {
           root + "/</loc><lastmod>2017-07-01T10:00:00Z</lastmod></url>",
           root + "/stories/</loc><lastmod>2017-07-01T10:00:00Z</lastmod></url>",
           root + "/news/</loc><lastmod>2017-05-01T10:00:00Z</lastmod></url>",
           root + "/documents/</loc></url>",
           root + "/tags/</loc></url>",
           // Tag lists show unpublished pages too: the draft's edit counts.
           root + "/Dark_Forest</loc><lastmod>2017-05-01T10:00:00Z</lastmod></url>",
           root + "/stories/Dark_Forest</loc><lastmod>2017-04-01T10:00:00Z</lastmod></url>",
           root + "/news/Dark_Forest</loc><lastmod>2017-05-01T10:00:00Z</lastmod></url>",
           root + "/javascript%3Aalert%281%29</loc><lastmod>2017-07-01T10:00:00Z</lastmod></url>",
           root + "/Idle</loc></url>",
       })
    EXPECT_TRUE(has(a.body, entry)) << entry << "\n" << a.body;
  for (const char* absent : {"Old_Town", "Market_Square", "%3Cscript", "/items/Dark_Forest"})
    EXPECT_FALSE(has(a.body, absent)) << absent;
}

}  // namespace
