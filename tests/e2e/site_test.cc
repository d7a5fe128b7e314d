// The whole site through the real binary over loopback HTTP: the route
// table, static files, signing in and out, templates edited while serving.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>

#include "e2e/site_process.h"
#include "support/db/test_db.h"
#include "support/http/http_client.h"
#include "support/wiki/wiki_standin.h"

namespace {

using e2e::SiteOptions;
using e2e::SiteProcess;
using support::http::ClientRequest;
using support::http::Response;

class Site : public e2e::SiteSuite<Site> {
 protected:
  static void SetUpTestSuite() {
    wiki = new support::wiki::WikiStandIn(std::vector<support::wiki::Account>{{"alice", "secret"}});
    ASSERT_NO_FATAL_FAILURE(StartSite(R"sql(
INSERT INTO tag (id, type, name, disabled) VALUES ('t1', 'Location', 'Dark Forest', 0), ('t2', 'Event', 'Därk', 0);
INSERT INTO page (id, name, author, category, fictional_date, publish_date, edit_date, dated, `specific`, published, unlisted)
  VALUES ('p1', 'Into the Dark Forest', 'ann', 'Story', '1203-05-01 00:00:00', '2017-03-09 18:30:00',
          '2017-03-10 08:00:00', 1, 0, 1, 0);
INSERT INTO page_tag (page_id, tag_id, `primary`) VALUES ('p1', 't1', 1), ('p1', 't2', 0);
INSERT INTO tag (id, type, name, disabled) VALUES ('t3', 'Event', 'Who? #1 100%', 0);
INSERT INTO page (id, name, author, category, fictional_date, publish_date, edit_date, dated, `specific`, published, unlisted)
  VALUES ('p2', 'The Quiz Night', 'bo', 'News', '1203-05-02 00:00:00', '2017-03-11 18:30:00',
          '2017-03-11 18:30:00', 1, 0, 1, 0),
         ('p3', 'Quiz Answers', 'bo', 'Lore', '1203-05-03 00:00:00', '2017-03-12 18:30:00',
          '2017-03-12 18:30:00', 1, 0, 1, 0);
INSERT INTO page_tag (page_id, tag_id, `primary`) VALUES ('p2', 't3', 1), ('p3', 't3', 1);
INSERT INTO `user` (id, role) VALUES ('alice', 'archivist');
)sql",
                                      wiki->APIURL(), [](const std::filesystem::path& dir) {
                                        std::filesystem::create_directories(dir / "ui/css");
                                        std::ofstream(dir / "ui/css/site.css") << "body { color: #123; }\n";
                                        std::ofstream(dir / "ui/index.html") << "<p>index</p>";
                                        std::ofstream big(dir / "ui/big.bin", std::ios::binary);
                                        for (int i = 0; i < 300000; ++i) big.put(static_cast<char>(i % 251));
                                      }));
  }
  static void TearDownTestSuite() {
    StopSite();
    delete wiki;
  }

  static inline support::wiki::WikiStandIn* wiki = nullptr;
};

struct RouteCase {
  std::string name, method, target;
  int status;
  std::string index, routePath, bodyStart;
};

class SiteRoutes : public Site, public testing::WithParamInterface<RouteCase> {};

TEST_P(SiteRoutes, AnswersFromTheExpectedRoute) {
  const auto& c = GetParam();
  Response r = get(c.target, {}, c.method);
  EXPECT_EQ(r.status, c.status) << r.body;
  EXPECT_EQ(r.Header("X-Route-Index"), c.index);
  EXPECT_EQ(r.Header("X-Route-Path"), c.routePath);
  EXPECT_TRUE(r.body.starts_with(c.bodyStart)) << r.body.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SiteRoutes,
    testing::Values(
        RouteCase{"login", "GET", "/user/login", 200, "0", "/user/login", "<!DOCTYPE html>"},
        RouteCase{"login_upper", "GET", "/USER/LOGIN", 200, "0", "/USER/LOGIN", "<!DOCTYPE html>"},
        RouteCase{"index", "GET", "/", 200, "2", "/", "<!DOCTYPE html>"},
        RouteCase{"tag", "GET", "/Dark_Forest", 200, "3", "/", "<!DOCTYPE html>"},
        RouteCase{"stories", "GET", "/stories/", 200, "10", "/stories/", "<!DOCTYPE html>"},
        RouteCase{"nothing", "GET", "/nothing/here/", 404, "3", "/", "Not Found: /nothing/here/"},
        RouteCase{"css", "GET", "/ui/css/site.css", 200, "11", "/ui/", "body {"},
        RouteCase{"css_upper_prefix", "GET", "/UI/css/site.css", 200, "11", "/UI/", "body {"},
        RouteCase{"css_double_slash", "GET", "/ui//css/site.css", 200, "11", "/ui/", "body {"},
        RouteCase{"css_triple_slash", "GET", "/ui///css/site.css", 200, "11", "/ui/", "body {"},
        RouteCase{"css_post", "POST", "/ui/css/site.css", 200, "11", "/ui/", "body {"},
        RouteCase{"dotdot", "GET", "/ui/../secret.txt", 403, "11", "/ui/", "No .. in paths allowed"},
        RouteCase{"dotdot_inside", "GET", "/ui/a..b.css", 403, "11", "/ui/", "No .. in paths allowed"},
        RouteCase{"dotdot_encoded", "GET", "/ui/%2e%2e/x", 403, "11", "/ui/", "No .. in paths allowed"},
        RouteCase{"ui_dir", "GET", "/ui/", 404, "11", "/ui/", "Not Found: /ui/"},
        RouteCase{"ui_subdir", "GET", "/ui/css/", 404, "11", "/ui/", "Not Found: /ui/css/"},
        RouteCase{"ui_missing", "GET", "/ui/missing.png", 404, "11", "/ui/", "Not Found: /ui/missing.png"},
        RouteCase{"index_html", "GET", "/ui/index.html", 301, "11", "/ui/", ""},
        RouteCase{"api", "GET", "/api/pages", 200, "12", "/api/", "[{\"id\":\"p1\""},
        RouteCase{"api_unknown", "GET", "/api/nothing", 404, "12", "/api/", "{\"error\":\"Not Found: /api/nothing\"}"},
        RouteCase{"feed", "GET", "/feeds/all.atom", 200, "13", "/feeds/", "<?xml version=\"1.0\""},
        RouteCase{"feed_unknown", "GET", "/feeds/nothing", 404, "13", "/feeds/", "Not Found: /feeds/nothing"},
        RouteCase{"api_without_slash", "GET", "/api", 404, "3", "/", "not found"}),
    [](const auto& info) { return info.param.name; });

// Targets as browsers and tools send them: characters outside the strict URL
// grammar, raw UTF-8 and queries that do not decode reach their routes.
struct TargetCase {
  std::string name, target;
  int status;
  std::string index, bodyHas;
};

class BrowserTargets : public Site, public testing::WithParamInterface<TargetCase> {};

TEST_P(BrowserTargets, ReachTheirRoutes) {
  const auto& c = GetParam();
  Response r = get(c.target);
  EXPECT_EQ(r.status, c.status) << r.body.substr(0, 200);
  EXPECT_EQ(r.Header("X-Route-Index"), c.index);
  EXPECT_NE(r.body.find(c.bodyHas), std::string::npos) << r.body.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrowserTargets,
    testing::Values(TargetCase{"pipe_in_query", "/?a=b|c", 200, "2", "Into the Dark Forest"},
                    TargetCase{"brackets_in_query", "/?tags[]=x", 200, "2", "Into the Dark Forest"},
                    TargetCase{"lone_percent_in_query", "/?q=100%", 200, "2", "Into the Dark Forest"},
                    TargetCase{"bad_escape_in_query", "/?x=%zz", 200, "2", "Into the Dark Forest"},
                    TargetCase{"brackets_in_path", "/stories/a[1]", 404, "10", "not found"},
                    TargetCase{"pipe_in_path", "/a|b", 404, "3", "not found"},
                    TargetCase{"raw_utf8_in_path", "/stories/D\xC3\xA4rk", 200, "10", "Into the Dark Forest"},
                    TargetCase{"escaped_utf8_in_path", "/stories/D%C3%A4rk", 200, "10", "Into the Dark Forest"},
                    TargetCase{"cache_buster", "/ui/css/site.css?v=1|2", 200, "11", "body {"}),
    [](const auto& info) { return info.param.name; });

// What cannot be a request at all is still refused before any route runs.
struct RawCase {
  std::string name, bytes;
};

class UnusableRequests : public Site, public testing::WithParamInterface<RawCase> {};

TEST_P(UnusableRequests, Get400) {
  auto c = support::http::Connection::Open(port);
  ASSERT_TRUE(c) << c.error().message;
  ASSERT_TRUE(c->SendRaw(GetParam().bytes + "Host: x\r\n\r\n"));
  auto r = c->Read();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, 400);
  EXPECT_FALSE(r->HasHeader("X-Route-Index"));
}

INSTANTIATE_TEST_SUITE_P(Table, UnusableRequests,
                         testing::Values(RawCase{"bad_escape_in_path", "GET /stories/a%zz HTTP/1.1\r\n"},
                                         RawCase{"lone_percent_in_path", "GET /100% HTTP/1.1\r\n"},
                                         RawCase{"relative_target", "GET stories/ HTTP/1.1\r\n"},
                                         RawCase{"control_byte", std::string("GET /a\x01"
                                                                             "b HTTP/1.1\r\n")},
                                         RawCase{"space_in_target", "GET /a b HTTP/1.1\r\n"},
                                         RawCase{"no_version", "GET /\r\n"}),
                         [](const auto& info) { return info.param.name; });

// A hand-made form with one broken escape still carries its other values.
TEST_F(Site, SignInKeepsTheWellFormedPairsOfABrokenForm) {
  auto login =
      support::http::Fetch(port, ClientRequest{.method = "POST",
                                               .target = "/user/login?note=100%",
                                               .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                                               .body = "username=alice&x=%zz&password=secret&y=100%",
                                               .version = 11});
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 302) << login->body;
  EXPECT_TRUE(login->Header("Set-Cookie").starts_with("sessid=")) << login->Header("Set-Cookie");
}

// "?", "#" and "%" in a tag's name stay in its link's path: each link
// opens the list that shows the page it was on.
TEST_F(Site, EveryTagLinkOpensItsList) {
  Response index = get("/");
  ASSERT_EQ(index.status, 200);
  std::map<std::string, std::string> pageOfLink;
  std::regex card(R"re(<h2 class="card-title">([^<]*)</h2>[\s\S]*?<a class="tag card-tag" href="([^"]*)")re");
  for (std::sregex_iterator it(index.body.begin(), index.body.end(), card), end; it != end; ++it) {
    pageOfLink[(*it)[2].str()] = (*it)[1].str();
  }
  EXPECT_EQ(pageOfLink["/news/Who%3F_%231_100%25"], "The Quiz Night") << index.body;
  EXPECT_EQ(pageOfLink["/Who%3F_%231_100%25"], "Quiz Answers") << "a page outside the seven categories";
  EXPECT_EQ(pageOfLink["/stories/Dark_Forest"], "Into the Dark Forest");
  for (const auto& [href, name] : pageOfLink) {
    Response list = get(href);
    EXPECT_EQ(list.status, 200) << href << ": " << list.body;
    EXPECT_NE(list.body.find(name), std::string::npos) << href;
  }
}

TEST_F(Site, StaticFilesAnswerConditionalAndRangeRequests) {
  Response css = get("/ui/css/site.css");
  EXPECT_EQ(css.Header("Content-Type"), "text/css; charset=utf-8");
  std::string modified(css.Header("Last-Modified"));
  ASSERT_FALSE(modified.empty());
  EXPECT_EQ(css.Header("Cache-Control"), "no-cache");
  Response unchanged = get("/ui/css/site.css", {{"If-Modified-Since", modified}});
  EXPECT_EQ(unchanged.status, 304);
  EXPECT_EQ(unchanged.Header("Cache-Control"), "no-cache");

  Response part = get("/ui/big.bin", {{"Range", "bytes=10-19"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.Header("Content-Range"), "bytes 10-19/300000");
  EXPECT_EQ(part.body.size(), 10u);
  EXPECT_EQ(static_cast<unsigned char>(part.body[0]), 10);
  EXPECT_EQ(get("/ui/big.bin", {{"Range", "bytes=400000-"}}).status, 416);

  Response whole = get("/ui/big.bin");
  EXPECT_EQ(whole.body.size(), 300000u);
  Response head = get("/ui/big.bin", {}, "HEAD");
  // The client reads no body for HEAD only when told; Fetch reads what comes.
  EXPECT_EQ(head.Header("Content-Length"), "300000");
  EXPECT_TRUE(head.body.empty());

  EXPECT_EQ(get("/ui/index.html").Header("Location"), "./");
  EXPECT_EQ(get("/ui/index.html?x=1").Header("Location"), "./?x=1");
}

// The override makes the file route answer as to a HEAD; the request on
// the wire is a GET, so the answer must say it has no body, and the
// connection must still be usable.
TEST_F(Site, AHeadOverrideOnAGetIsWellFramed) {
  auto c = support::http::Connection::Open(port);
  ASSERT_TRUE(c) << c.error().message;
  auto head = c->RoundTrip(
      {.method = "GET", .target = "/ui/big.bin", .headers = {{"X-Method", "head"}}, .body = {}, .version = 11});
  ASSERT_TRUE(head) << head.error().message;
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->Header("Content-Length"), "0");
  EXPECT_TRUE(head->body.empty());
  auto next = c->RoundTrip({.method = "GET", .target = "/ui/css/site.css", .headers = {}, .body = {}, .version = 11});
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ(next->body, "body { color: #123; }\n");
}

TEST_F(Site, SignInShowsTheMemberAndSignOutForgetsTheSession) {
  auto login =
      support::http::Fetch(port, ClientRequest{.method = "POST",
                                               .target = "/user/login",
                                               .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                                               .body = "username=alice&password=secret",
                                               .version = 11});
  ASSERT_TRUE(login);
  ASSERT_EQ(login->status, 302) << login->body;
  EXPECT_EQ(login->Header("Location"), "/");
  std::string setCookie(login->Header("Set-Cookie"));
  std::smatch m;
  ASSERT_TRUE(std::regex_match(setCookie, m,
                               std::regex("sessid=([0-9a-f]{48}); Path=/; Expires=[A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} "
                                          "\\d{4} \\d\\d:\\d\\d:\\d\\d GMT; HttpOnly; SameSite=Lax")))
      << setCookie;
  std::string cookie = "sessid=" + m[1].str();

  Response page = get("/", {{"Cookie", cookie}});
  EXPECT_NE(page.body.find("alice"), std::string::npos);
  EXPECT_NE(page.body.find("archivist"), std::string::npos) << "the member's role";
  EXPECT_EQ(get("/user/login", {{"Cookie", cookie}}).status, 302);

  EXPECT_EQ(get("/user/logout", {{"Cookie", cookie}}).status, 302);
  Response after = get("/", {{"Cookie", cookie}});
  EXPECT_EQ(after.body.find("archivist"), std::string::npos);
  EXPECT_EQ(get("/user/login", {{"Cookie", cookie}}).status, 200);

  for (const char* method : {"PUT", "HEAD"}) EXPECT_EQ(get("/user/login", {}, method).status, 404) << method;
  EXPECT_EQ(get("/user/login/").status, 404);
  EXPECT_EQ(site->Log().find("secret"), std::string::npos) << "no password in the log";
  EXPECT_EQ(site->Log().find(m[1].str()), std::string::npos) << "no session identifier in the log";
}

// The lists for tools and feed readers: the same for every visitor, and
// nothing from the request (such as its Host) in what they answer.
TEST_F(Site, ReadAPIAndFeedsIgnoreWhoAsksAndFromWhere) {
  auto login =
      support::http::Fetch(port, ClientRequest{.method = "POST",
                                               .target = "/user/login",
                                               .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                                               .body = "username=alice&password=secret",
                                               .version = 11});
  ASSERT_TRUE(login);
  std::string cookie(login->Header("Set-Cookie"));
  cookie = cookie.substr(0, cookie.find(';'));
  ASSERT_TRUE(cookie.starts_with("sessid=")) << cookie;

  // The feeds' links start with the Host asked for (a plain host[:port]);
  // no other header reaches them, and nothing reaches the API.
  for (const char* target :
       {"/api/pages", "/api/stories/Dark_Forest", "/feeds/all.atom", "/feeds/tags/Dark_Forest.atom"}) {
    const bool feed = std::string_view(target).starts_with("/feeds/");
    Response visitor = get(target);
    Response member = get(target, {{"Cookie", cookie}});
    Response elsewhere = get(target, {{"Host", "other.example:666"}, {"X-Forwarded-Host", "evil.example"}});
    EXPECT_EQ(visitor.status, 200) << target;
    EXPECT_EQ(member.body, visitor.body) << target;
    std::string expected = visitor.body;
    if (feed) {
      expected = std::regex_replace(expected, std::regex("http://127\\.0\\.0\\.1/"), "http://other.example:666/");
      EXPECT_NE(expected, visitor.body) << target << ": the feed names no address";
    }
    EXPECT_EQ(elsewhere.body, expected) << target;
    EXPECT_EQ(elsewhere.body.find("evil"), std::string::npos);
    EXPECT_EQ(visitor.Header("Content-Type"), std::string_view(target).starts_with("/api/")
                                                  ? "application/json; charset=utf-8"
                                                  : "application/atom+xml; charset=utf-8");
  }
  Response post = get("/api/pages", {}, "POST");
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.Header("Allow"), "GET");
  EXPECT_NE(get("/stories/").body.find("href=\"/feeds/stories.atom\""), std::string::npos);
}

// Lists rendered once are kept for the readers that follow; a change to the
// archive still shows on the very next request.
TEST_F(Site, ArchiveChangesShowOnTheNextRequest) {
  Response before = get("/");
  ASSERT_NE(before.body.find("Into the Dark Forest"), std::string::npos);
  EXPECT_EQ(get("/").body, before.body);
  ASSERT_TRUE(database->Run("UPDATE page SET name = 'Out of the Dark Forest' WHERE id = 'p1'"));
  Response renamed = get("/");
  EXPECT_NE(renamed.body.find("Out of the Dark Forest"), std::string::npos);
  ASSERT_TRUE(database->Run("UPDATE tag SET name = 'Bright Forest' WHERE id = 't1'"));
  EXPECT_NE(get("/").body.find("Bright Forest"), std::string::npos) << "a joined row's change shows too";
  ASSERT_TRUE(
      database->Run("UPDATE tag SET name = 'Dark Forest' WHERE id = 't1'; "
                    "UPDATE page SET name = 'Into the Dark Forest' WHERE id = 'p1'"));
  // The listing has no order of its own, so the rows may come back in another.
  Response back = get("/");
  EXPECT_NE(back.body.find("Into the Dark Forest"), std::string::npos);
  EXPECT_EQ(back.body.find("Bright Forest"), std::string::npos);
}

TEST_F(Site, TemplateEditsShowOnTheNextRequest) {
  auto index = site->Dir() / "view/templates/index.tmpl";
  auto base = site->Dir() / "view/templates/base/default.tmpl";
  std::string original;
  {
    std::ifstream in(index);
    original.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::ofstream(index) << R"({{define "nav"}}<nav></nav>{{end}}{{define "content"}}EDITED-CONTENT{{end}})";
  EXPECT_NE(get("/").body.find("EDITED-CONTENT"), std::string::npos);
  std::ofstream(index) << original;
  EXPECT_EQ(get("/").body.find("EDITED-CONTENT"), std::string::npos);

  auto saved = site->Dir() / "default.tmpl.saved";
  std::filesystem::rename(base, saved);
  for (const char* view : {"index", "login"}) {
    Response broken = get(std::string(view) == "index" ? "/" : "/user/login");
    EXPECT_EQ(broken.status, 500);
    EXPECT_TRUE(broken.body.starts_with(std::string("Failed to run template ") + view + ": ")) << broken.body;
  }
  std::filesystem::rename(saved, base);
  EXPECT_EQ(get("/").status, 200);
}

TEST(SiteWithoutDatabase, StartsAndAnswers500FromTheLists) {
  std::uint16_t port = SiteProcess::FreePort();
  support::db::Server nowhere{
      .host = "127.0.0.1", .port = support::wiki::UnusedPort(), .user = "u", .password = "p", .socket = "", .dir = ""};
  SiteProcess site(SiteOptions{
      .config = e2e::SiteConfig(nowhere, "none", port, "http://127.0.0.1:1/"), .copyTemplates = true, .copyUI = true});
  ASSERT_TRUE(site.Start(port)) << site.Log();
  auto r = support::http::Fetch(port, ClientRequest{});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_NE(r->body.find("Can't connect"), std::string::npos) << r->body;
  EXPECT_EQ(support::http::Fetch(
                port, ClientRequest{.method = "GET", .target = "/user/login", .headers = {}, .body = {}, .version = 11})
                ->status,
            200);
}

}  // namespace
