// The Atom feeds in process, each checked by a real XML parser
// (tests/support/atom/atom_check.py), and the feed links of the page lists.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "controllers/atom.h"
#include "controllers/site_fixture.h"
#include "server/server/server.h"
#include "support/python_checker.h"

namespace {

namespace json = boost::json;
using testing_support::SiteTest;

// The feed as the checker read it, or a failure with the checker's faults.
testing::AssertionResult checkAtom(const std::string& document, json::value& feed) {
  return support::RunChecker(TALEWELL_SOURCE_DIR, "tests/support/atom/atom_check.py", "", document, feed);
}

std::vector<std::string> entryIDs(const json::value& feed) {
  std::vector<std::string> ids;
  for (const auto& e : feed.at("entries").as_array()) ids.emplace_back(e.at("id").as_string());
  return ids;
}

class Feeds : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    LoadArchive();
  }
};

struct FeedCase {
  std::string name, target;
  std::vector<std::string> ids;  // newest first
  std::string base, self, list, title, updated;
};

class FeedLists : public Feeds, public testing::WithParamInterface<FeedCase> {};

TEST_P(FeedLists, AreValidAtomWithRelativeLinks) {
  const FeedCase& c = GetParam();
  auto a = Serve("GET", c.target);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.headers.Get("Content-Type"), "application/atom+xml; charset=utf-8");
  json::value feed;
  ASSERT_TRUE(checkAtom(a.body, feed));
  std::vector<std::string> want;
  for (const auto& id : c.ids) want.push_back("urn:talewell:page:" + id);
  EXPECT_EQ(entryIDs(feed), want);
  EXPECT_EQ(feed.at("base"), json::value(c.base));
  EXPECT_EQ(feed.at("title"), json::value(c.title + " - Test Archive"));
  EXPECT_EQ(feed.at("updated"), json::value(c.updated));
  EXPECT_EQ(feed.at("links"), json::parse("[[\"self\",\"application/atom+xml\",\"" + c.self +
                                          "\"],[\"alternate\",\"text/html\",\"" + c.list + "\"]]"));
  for (const auto& e : feed.at("entries").as_array())
    EXPECT_EQ(e.at("links"), json::parse("[[\"alternate\",\"text/html\",\"" + c.list + "\"]]"));
}

using V = std::vector<std::string>;
INSTANTIATE_TEST_SUITE_P(
    Table, FeedLists,
    testing::Values(FeedCase{"all", "/feeds/all.atom", V{"p5", "p3", "p1"}, "../", "feeds/all.atom", "./", "All pages",
                             "2017-07-01T10:00:00Z"},
                    FeedCase{"category", "/feeds/stories.atom", V{"p5", "p1"}, "../", "feeds/stories.atom", "stories/",
                             "Stories", "2017-07-01T10:00:00Z"},
                    FeedCase{"category_upper", "/FEEDS/Stories.ATOM", V{"p5", "p1"}, "../", "feeds/stories.atom",
                             "stories/", "Stories", "2017-07-01T10:00:00Z"},
                    FeedCase{"tag_in_category", "/feeds/stories/Dark_Forest.atom", V{"p2", "p1"}, "../../",
                             "feeds/stories/Dark_Forest.atom", "stories/Dark_Forest", "Dark Forest in Stories",
                             "2017-04-01T10:00:00Z"},
                    FeedCase{"tag_across", "/feeds/tags/Dark%20Forest.atom", V{"p3", "p2", "p1"}, "../../",
                             "feeds/tags/Dark_Forest.atom", "Dark_Forest", "Dark Forest", "2017-05-01T10:00:00Z"},
                    // A name that would be a script URL stays a path.
                    FeedCase{"tag_like_a_scheme", "/feeds/tags/javascript:alert(1).atom", V{"p5"}, "../../",
                             "feeds/tags/javascript%3Aalert%281%29.atom", "javascript%3Aalert%281%29",
                             "javascript:alert(1)", "2017-07-01T10:00:00Z"},
                    FeedCase{"empty", "/feeds/documents.atom", V{}, "../", "feeds/documents.atom", "documents/",
                             "Documents", "1970-01-01T00:00:00Z"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Feeds, EntriesCarryThePagesHeader) {
  auto a = Serve("GET", "/feeds/tags/Dark_Forest.atom");
  json::value feed;
  ASSERT_TRUE(checkAtom(a.body, feed));
  EXPECT_EQ(feed.at("id").as_string(), "urn:talewell:feed:tags/Dark_Forest");
  const auto& news = feed.at("entries").as_array().at(0);
  EXPECT_EQ(news, json::parse(R"({"id":"urn:talewell:page:p3","title":"Forest News",
      "updated":"2017-05-01T10:00:00Z","published":"2017-05-01T10:00:00Z",
      "authors":["\"><img src=x onerror=alert(1)>"],
      "categories":[["urn:talewell:category","News","News"],["urn:talewell:tag:Location","Dark Forest",null]],
      "links":[["alternate","text/html","Dark_Forest"]]})"));
  // The draft has no primary tag: its category alone.
  EXPECT_EQ(feed.at("entries").as_array().at(1).at("categories"),
            json::parse(R"([["urn:talewell:category","Story","Stories"]])"));
}

TEST_F(Feeds, MarkupAndForbiddenCharactersComeOutEscapedOrRemoved) {
  const std::string hostile = "<b>x</b> & \"q\" 'a' ]]> \x01\x08\x0b\x0c\x1f\x7f \xEF\xBF\xBE\xEF\xBF\xBF end";
  const std::string kept = "<b>x</b> & \"q\" 'a' ]]> \x7f  end";
  auto inserted = pool().Exec("INSERT INTO tag (id, type, name) VALUES ('h', ?, ?)", {"Even<t>", hostile});
  ASSERT_TRUE(inserted.has_value()) << inserted.error().message;
  Run("INSERT INTO page_tag (page_id, tag_id, `primary`) VALUES ('p1', 'h', 1)");
  inserted =
      pool().Exec("UPDATE page SET name = ?, author = ?, id = ? WHERE id = 'p1'", {hostile, hostile, "p1 <&>\x01/"});
  ASSERT_TRUE(inserted.has_value()) << inserted.error().message;
  Run("UPDATE page_tag SET page_id = 'p1 <&>\x01/' WHERE page_id = 'p1'");

  auto a = Serve("GET", "/feeds/stories.atom");
  ASSERT_EQ(a.status, 200) << a.body;
  json::value feed;
  ASSERT_TRUE(checkAtom(a.body, feed));
  const auto& entries = feed.at("entries").as_array();
  ASSERT_EQ(entries.size(), 2u);
  const auto& e = entries.at(1);
  EXPECT_EQ(e.at("id").as_string(), "urn:talewell:page:p1%20%3C%26%3E%01%2F");
  EXPECT_EQ(e.at("title"), json::value(kept));
  EXPECT_EQ(e.at("authors"), json::array({kept}));
  EXPECT_EQ(e.at("categories").as_array().at(1), json::array({"urn:talewell:tag:Even%3Ct%3E", kept, nullptr}));
}

TEST_F(Feeds, HoldTheFiftyNewestPagesOnceEach) {
  // 60 pages a day apart, two a day from the 40th on, so that ties go by id.
  // The oldest was edited last, but is not among the fifty.
  std::string sql =
      "INSERT INTO page (id, name, author, category, fictional_date, publish_date, edit_date, published) VALUES ";
  for (int i = 0; i < 60; ++i) {
    int day = i < 40 ? i : 40 + (i - 40) / 2;
    std::string id = (i < 10 ? "n0" : "n") + std::to_string(i);
    std::string published = "'2020-01-01' + INTERVAL " + std::to_string(day) + " DAY";
    std::string edited = i == 0 ? "'2030-01-01'" : i == 20 ? "'2025-05-05 05:05:05'" : published;
    sql +=
        (i ? "," : "") + std::string("('") + id + "', 'n', 'a', 'Info', NOW(), " + published + ", " + edited + ", 1)";
  }
  Run(sql);
  // n58 has two primary links: listed twice, one entry with both tags.
  Run("INSERT INTO tag (id, type, name) VALUES ('ta', 'Event', 'A'), ('tb', 'Source', 'B');"
      "INSERT INTO page_tag (page_id, tag_id, `primary`) VALUES ('n58', 'ta', 1), ('n58', 'tb', 1)");

  auto a = Serve("GET", "/feeds/info.atom");
  json::value feed;
  ASSERT_TRUE(checkAtom(a.body, feed));
  std::vector<std::string> want;
  for (int day = 49; day >= 40; --day)
    for (int i : {40 + 2 * (day - 40), 41 + 2 * (day - 40)}) want.push_back("urn:talewell:page:n" + std::to_string(i));
  for (int i = 39; i >= 10; --i) want.push_back("urn:talewell:page:n" + std::to_string(i));
  EXPECT_EQ(entryIDs(feed), want);
  EXPECT_EQ(feed.at("updated").as_string(), "2025-05-05T05:05:05Z");
  EXPECT_EQ(feed.at("entries").as_array().at(0).at("categories"),
            json::parse(R"([["urn:talewell:category","Info","Info"],["urn:talewell:tag:Event","A",null],)"
                        R"(["urn:talewell:tag:Source","B",null]])"));
}

struct MissCase {
  std::string name, target;
  int status;
  std::string body;
};

class FeedMisses : public Feeds, public testing::WithParamInterface<MissCase> {};

TEST_P(FeedMisses, AnswerAsThePageListsDo) {
  auto a = Serve("GET", GetParam().target);
  EXPECT_EQ(a.status, GetParam().status);
  EXPECT_EQ(a.body, GetParam().body);
  EXPECT_EQ(a.headers.Get("Content-Type"), "text/plain; charset=utf-8");
}

INSTANTIATE_TEST_SUITE_P(
    Table, FeedMisses,
    testing::Values(MissCase{"unknown_tag", "/feeds/tags/No_Such.atom", 404, "not found"},
                    MissCase{"disabled_tag", "/feeds/items/Old_Town.atom", 404, "not found"},
                    MissCase{"unknown_category", "/feeds/archive.atom", 404, "Not Found: /feeds/archive.atom"},
                    MissCase{"no_suffix", "/feeds/stories", 404, "Not Found: /feeds/stories"},
                    MissCase{"tags_alone", "/feeds/tags.atom", 404, "Not Found: /feeds/tags.atom"},
                    MissCase{"empty_hook", "/feeds/stories/.atom", 404, "Not Found: /feeds/stories/.atom"},
                    MissCase{"deeper", "/feeds/stories/a/b.atom", 404, "Not Found: /feeds/stories/a/b.atom"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Feeds, OnlyGETReadsAFeed) {
  for (const char* method : {"HEAD", "POST"}) {
    auto a = Serve(method, "/feeds/all.atom");
    EXPECT_EQ(a.status, 404) << method;
    EXPECT_EQ(a.body, "Not Found: /feeds/all.atom");
  }
}

// Each page list names its own feed in the head; the sign-in page has none.
TEST_F(Feeds, PageListsAdvertiseTheirFeed) {
  Run("INSERT INTO tag (id, type, name) VALUES ('w', 'Event', 'Who? #1 100%')");
  struct Case {
    std::string target, feed;
  };
  for (const Case& c :
       {Case{"/", "/feeds/all.atom"}, Case{"/stories/", "/feeds/stories.atom"},
        Case{"/Stories/", "/feeds/stories.atom"}, Case{"/stories/Dark%20Forest", "/feeds/stories/Dark_Forest.atom"},
        Case{"/Dark_Forest", "/feeds/tags/Dark_Forest.atom"},
        Case{"/Who%3F_%231_100%25", "/feeds/tags/Who%3F_%231_100%25.atom"}}) {
    auto a = Serve("GET", c.target);
    ASSERT_EQ(a.status, 200) << c.target << ": " << a.body;
    std::string link =
        "<link rel=\"alternate\" type=\"application/atom+xml\" title=\"Atom feed\" href=\"" + c.feed + "\">";
    EXPECT_NE(a.body.find(link), std::string::npos) << c.target << "\n" << a.body.substr(0, 800);
    auto feed = Serve("GET", c.feed);
    EXPECT_EQ(feed.status, 200) << c.feed << ": " << feed.body;
  }
  EXPECT_EQ(Serve("GET", "/user/login").body.find("application/atom+xml"), std::string::npos);
}

// The entries of a list: the newest first, each page once.
TEST(FeedEntries, SortByPublishDateThenIDAndMergeRepeatedPages) {
  using namespace std::chrono;
  auto at = [](int day) { return model::Time(sys_days(2020y / 1 / 1) + days(day)); };
  model::Tag a{"a", "Event", "A"}, b{"b", "Event", "B"};
  std::vector<model::Header> headers(6);
  headers[0].ID = "x", headers[0].PublishDate = at(1);
  headers[1].ID = "c", headers[1].PublishDate = at(3), headers[1].PrimaryTag = a;
  headers[2].ID = "b", headers[2].PublishDate = at(3);
  headers[3].ID = "c", headers[3].PublishDate = at(3), headers[3].PrimaryTag = b;
  headers[4].ID = "c", headers[4].PublishDate = at(3), headers[4].PrimaryTag = a;
  headers[5].ID = "d", headers[5].PublishDate = at(2);
  auto entries = controllers::NewestEntries(headers, 3);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].header->ID, "b");
  EXPECT_TRUE(entries[0].tags.empty());
  EXPECT_EQ(entries[1].header->ID, "c");
  ASSERT_EQ(entries[1].tags.size(), 2u);
  EXPECT_EQ(entries[1].tags[0]->ID, "a");
  EXPECT_EQ(entries[1].tags[1]->ID, "b");
  EXPECT_EQ(entries[2].header->ID, "d");
  EXPECT_TRUE(controllers::NewestEntries({}, 50).empty());
}

}  // namespace

namespace {

// Absolute links, for feed readers that ignore xml:base: from server.url,
// else from a well-formed Host, else the relative form above.
struct AddressCase {
  std::string name, siteURL, host, pageURL;
  std::string base, self, list, entry;  // the first entry's link
};

class FeedAddresses : public Feeds, public testing::WithParamInterface<AddressCase> {
 protected:
  void TearDown() override {
    server::Main.Config.Server.URL.clear();
    server::Main.Config.View.PageURL.clear();
    Feeds::TearDown();
  }
};

TEST_P(FeedAddresses, WriteAbsoluteLinksWhenTheSitesAddressIsKnown) {
  const AddressCase& c = GetParam();
  server::Main.Config.Server.URL = c.siteURL;
  server::Main.Config.View.PageURL = c.pageURL;
  platform::http::Request r;
  ASSERT_TRUE(r.SetTarget("/feeds/stories/Dark_Forest.atom"));
  if (!c.host.empty()) r.header.Set("Host", c.host);
  auto a = Serve(r);
  ASSERT_EQ(a.status, 200) << a.body;
  json::value feed;
  ASSERT_TRUE(checkAtom(a.body, feed));
  EXPECT_EQ(feed.at("base"), json::value(c.base));
  EXPECT_EQ(feed.at("links"), json::parse("[[\"self\",\"application/atom+xml\",\"" + c.self +
                                          "\"],[\"alternate\",\"text/html\",\"" + c.list + "\"]]"));
  EXPECT_EQ(feed.at("entries").as_array().at(0).at("links"),
            json::parse("[[\"alternate\",\"text/html\",\"" + c.entry + "\"]]"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FeedAddresses,
    testing::Values(
        AddressCase{"site_url", "https://archive.example.org", "other.example:81", "", "https://archive.example.org/",
                    "https://archive.example.org/feeds/stories/Dark_Forest.atom",
                    "https://archive.example.org/stories/Dark_Forest",
                    "https://archive.example.org/stories/Dark_Forest"},
        AddressCase{"site_url_with_path", "https://example.org/archive", "", "/wiki/{id}",
                    "https://example.org/archive/", "https://example.org/archive/feeds/stories/Dark_Forest.atom",
                    "https://example.org/archive/stories/Dark_Forest", "https://example.org/archive/wiki/p2"},
        AddressCase{"host", "", "archive.test:8080", "https://wiki.example/wiki/{id}", "http://archive.test:8080/",
                    "http://archive.test:8080/feeds/stories/Dark_Forest.atom",
                    "http://archive.test:8080/stories/Dark_Forest", "https://wiki.example/wiki/p2"},
        AddressCase{"ipv6_host", "", "[::1]:8080", "", "http://[::1]:8080/",
                    "http://[::1]:8080/feeds/stories/Dark_Forest.atom", "http://[::1]:8080/stories/Dark_Forest",
                    "http://[::1]:8080/stories/Dark_Forest"},
        AddressCase{"host_with_path", "", "evil.example/x", "", "../../", "feeds/stories/Dark_Forest.atom",
                    "stories/Dark_Forest", "stories/Dark_Forest"},
        AddressCase{"host_with_user", "", "a@evil.example", "", "../../", "feeds/stories/Dark_Forest.atom",
                    "stories/Dark_Forest", "stories/Dark_Forest"},
        AddressCase{"host_with_quote", "", "evil.example\"><x", "", "../../", "feeds/stories/Dark_Forest.atom",
                    "stories/Dark_Forest", "stories/Dark_Forest"},
        AddressCase{"no_host", "", "", "", "../../", "feeds/stories/Dark_Forest.atom", "stories/Dark_Forest",
                    "stories/Dark_Forest"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
