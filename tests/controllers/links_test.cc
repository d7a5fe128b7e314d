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
        << target << "\n" << a.body;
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
  EXPECT_TRUE(has(feed.body, "<link rel=\"alternate\" type=\"text/html\" href=\"https://wiki.example.org/wiki/"
                             "p%201%2F%3F?from=archive\"/>\n</entry>"))
      << feed.body;
  EXPECT_TRUE(has(feed.body, "<link rel=\"alternate\" type=\"text/html\" href=\"stories/\"/>\n<entry>"))
      << "the feed's own alternate is still its list";
}

}  // namespace
