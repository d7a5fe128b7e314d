// The read API in process: the lists as JSON, their errors, and the JSON
// form of a header.
#include <gtest/gtest.h>

#include <algorithm>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "controllers/header_json.h"
#include "controllers/site_fixture.h"
#include "server/server/server.h"

namespace {

namespace json = boost::json;
using testing_support::SiteTest;

std::vector<std::string> idsOf(const json::value& list) {
  std::vector<std::string> ids;
  for (const auto& h : list.as_array()) ids.emplace_back(h.at("id").as_string());
  std::sort(ids.begin(), ids.end());
  return ids;
}

struct APICase {
  std::string name, method, target;
  int status;
  std::vector<std::string> ids;  // for 200
  std::string error;             // otherwise
};

class APIArchive : public SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    LoadArchive();
  }
};

class ReadAPI : public APIArchive, public testing::WithParamInterface<APICase> {};

TEST_P(ReadAPI, AnswersJSON) {
  const APICase& c = GetParam();
  auto a = Serve(c.method, c.target);
  ASSERT_EQ(a.status, c.status) << a.body;
  EXPECT_EQ(a.headers.Get("Content-Type"), "application/json; charset=utf-8");
  json::value v = json::parse(a.body);
  if (c.status == 200) {
    EXPECT_EQ(idsOf(v), c.ids);
  } else {
    EXPECT_EQ(v, json::value({{"error", c.error}})) << a.body;
  }
  EXPECT_EQ(a.headers.Get("Allow"), c.status == 405 ? "GET" : "");
}

using V = std::vector<std::string>;
INSTANTIATE_TEST_SUITE_P(
    Table, ReadAPI,
    testing::Values(APICase{"all", "GET", "/api/pages", 200, V{"p1", "p3", "p5"}, ""},
                    APICase{"all_upper", "GET", "/API/Pages", 200, V{"p1", "p3", "p5"}, ""},
                    APICase{"category", "GET", "/api/stories/", 200, V{"p1", "p5"}, ""},
                    APICase{"category_upper", "GET", "/api/Stories/", 200, V{"p1", "p5"}, ""},
                    APICase{"empty_category", "GET", "/api/documents/", 200, V{}, ""},
                    APICase{"tag_in_category", "GET", "/api/stories/Dark_Forest", 200, V{"p1", "p2"}, ""},
                    APICase{"tag_across", "GET", "/api/tags/Dark_Forest", 200, V{"p1", "p2", "p3"}, ""},
                    APICase{"tag_escaped_space", "GET", "/api/tags/Dark%20Forest", 200, V{"p1", "p2", "p3"}, ""},
                    APICase{"unknown_tag", "GET", "/api/tags/No_Such_Tag", 404, V{}, "not found"},
                    APICase{"disabled_tag", "GET", "/api/items/Old_Town", 404, V{}, "not found"},
                    APICase{"unknown_category", "GET", "/api/archive/", 404, V{}, "Not Found: /api/archive/"},
                    APICase{"category_without_slash", "GET", "/api/stories", 404, V{}, "Not Found: /api/stories"},
                    APICase{"tags_without_hook", "GET", "/api/tags/", 404, V{}, "Not Found: /api/tags/"},
                    APICase{"two_segments_after_root", "GET", "/api/stories/a/b", 404, V{},
                            "Not Found: /api/stories/a/b"},
                    APICase{"api_root", "GET", "/api/", 404, V{}, "Not Found: /api/"},
                    APICase{"post", "POST", "/api/pages", 405, V{}, "Method Not Allowed"},
                    APICase{"delete_tag_list", "DELETE", "/api/tags/Dark_Forest", 405, V{}, "Method Not Allowed"}),
    [](const auto& info) { return info.param.name; });

TEST_F(APIArchive, HeadersTakeTheirJSONForm) {
  auto a = Serve("GET", "/api/stories/Dark_Forest");
  ASSERT_EQ(a.status, 200) << a.body;
  json::value v = json::parse(a.body);
  auto& list = v.as_array();
  ASSERT_EQ(list.size(), 2u);
  auto find = [&](std::string_view id) {
    return *std::find_if(list.begin(), list.end(), [&](const json::value& h) { return h.at("id").as_string() == id; });
  };
  EXPECT_EQ(find("p1"), json::parse(R"({"id":"p1","name":"Into the Dark Forest","author":"ann","category":"Story",
      "fictionalDate":"1203-05-01T00:00:00Z","publishDate":"2017-03-09T18:30:00Z","editDate":"2017-03-10T08:00:00Z",
      "dated":true,"primaryTag":{"ID":"t1","Type":"Location","Name":"Dark Forest"}})"));
  // Linked to the tag, but with no primary tag of its own.
  EXPECT_EQ(find("p2").at("primaryTag"), nullptr);
  EXPECT_EQ(find("p2").at("publishDate").as_string(), "2017-04-01T10:00:00Z");
}

// Following each answer's next link walks the whole list once, in id
// order; the last slice has no link.
TEST_F(APIArchive, SlicesLinkToTheNextUntilTheListEnds) {
  struct Case {
    std::string first;
    std::vector<std::string> links, ids;
  };
  for (const Case& c :
       {Case{"/API/Pages?limit=1",
             {"</api/pages?limit=1&after=p1>; rel=\"next\"", "</api/pages?limit=1&after=p3>; rel=\"next\""},
             {"p1", "p3", "p5"}},
        Case{"/api/tags/Dark%20Forest?limit=2",
             {"</api/tags/Dark_Forest?limit=2&after=p2>; rel=\"next\""},
             {"p1", "p2", "p3"}},
        Case{"/api/Stories/Dark_Forest?limit=2", {}, {"p1", "p2"}}, Case{"/api/stories/?after=p1", {}, {"p5"}}}) {
    SCOPED_TRACE(c.first);
    std::vector<std::string> links, ids;
    std::string target = c.first;
    for (int i = 0; i < 5 && !target.empty(); ++i) {
      auto a = Serve("GET", target);
      ASSERT_EQ(a.status, 200) << a.body;
      json::value list = json::parse(a.body);
      for (const auto& h : list.as_array()) ids.emplace_back(h.at("id").as_string());
      std::string link(a.headers.Get("Link"));
      target.clear();
      if (link.empty()) break;
      links.push_back(link);
      target = link.substr(1, link.find('>') - 1);
    }
    EXPECT_EQ(links, c.links);
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_F(APIArchive, SearchesKeepTheirWordsInTheNextLink) {
  auto first = Serve("GET", "/api/pages?q=FOREST&limit=1");
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_EQ(idsOf(json::parse(first.body)), std::vector<std::string>{"p1"});
  EXPECT_EQ(first.headers.Get("Link"), "</api/pages?limit=1&q=FOREST&after=p1>; rel=\"next\"");
  auto next = Serve("GET", "/api/pages?limit=1&q=FOREST&after=p1");
  EXPECT_EQ(idsOf(json::parse(next.body)), std::vector<std::string>{"p3"});
  EXPECT_EQ(next.headers.Get("Link"), "");
  auto two = Serve("GET", "/api/stories/?q=%20dark%20%20ann%20");
  EXPECT_EQ(idsOf(json::parse(two.body)), std::vector<std::string>{"p1"});
  auto many = Serve("GET", "/api/pages?q=a+b+c+d+e+f+g+h+i");
  EXPECT_EQ(many.status, 400);
  EXPECT_EQ(json::parse(many.body), json::value({{"error", "q takes at most 8 words"}}));
}

TEST_F(APIArchive, ALimitOutsideOneTo5000IsRefused) {
  for (const char* limit : {"0", "5001", "-1", "1.5", "ten", "1e3", "99999999999999999999999"}) {
    auto a = Serve("GET", std::string("/api/pages?limit=") + limit);
    EXPECT_EQ(a.status, 400) << limit;
    EXPECT_EQ(json::parse(a.body), json::value({{"error", "limit must be a whole number from 1 to 5000"}})) << limit;
  }
  EXPECT_EQ(Serve("GET", "/api/pages?limit=5000").status, 200);
}

TEST_F(APIArchive, NamesComeBackAsTheyAreStored) {
  const std::string name =
      "quote \" backslash \\ tab \t line \n bell \x07 \x1f </script> \xE2\x80\xA8 \xF0\x9F\x8C\x99";
  auto inserted = pool().Exec(
      "INSERT INTO page (id, name, author, category, fictional_date, publish_date, edit_date, published)"
      " VALUES ('odd', ?, ?, 'Story', NOW(), NOW(), NOW(), 1)",
      {name, "<b>" + name});
  ASSERT_TRUE(inserted.has_value()) << inserted.error().message;
  auto a = Serve("GET", "/api/stories/");
  ASSERT_EQ(a.status, 200);
  json::value list = json::parse(a.body);
  for (const auto& h : list.as_array()) {
    if (h.at("id").as_string() != "odd") continue;
    EXPECT_EQ(std::string(h.at("name").as_string()), name);
    EXPECT_EQ(std::string(h.at("author").as_string()), "<b>" + name);
    return;
  }
  ADD_FAILURE() << "the page is missing: " << a.body;
}

TEST_F(APIArchive, DatabaseFailuresAnswerAsThePageListsDo) {
  auto options = db().PoolOptions();
  options.port = 1;  // nothing listens there
  server::Main.DB = std::make_unique<platform::mysql::Pool>(options);
  auto all = Serve("GET", "/api/pages");
  EXPECT_EQ(all.status, 500);
  EXPECT_NE(std::string(json::parse(all.body).at("error").as_string()).find("Can't connect"), std::string::npos)
      << all.body;
  // A tag's list looks the tag up first; its failure is the lookup's 404.
  auto tag = Serve("GET", "/api/tags/Dark_Forest");
  EXPECT_EQ(tag.status, 404);
  EXPECT_EQ(tag.status, Serve("GET", "/Dark_Forest").status);
}

// The error answer's body, read by a real JSON parser (its string escaping
// is tested with the other escapers in tests/platform/text).
TEST(HeaderJSON, ErrorIsAnObjectWithTheMessage) {
  EXPECT_EQ(json::parse(controllers::ErrorJSON("tag \"x\" not found")),
            json::value({{"error", "tag \"x\" not found"}}));
}

}  // namespace
