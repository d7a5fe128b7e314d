#include <gtest/gtest.h>

#include <regex>

#include "controllers/site_fixture.h"
#include "platform/http/date.h"
#include "router/auth/session.h"
#include "server/server/server.h"
#include "support/wiki/wiki_standin.h"

namespace {

using support::wiki::WikiStandIn;

class Login : public testing_support::SiteTest {
 protected:
  static void SetUpTestSuite() {
    SiteTest::SetUpTestSuite();
    wiki = new WikiStandIn(std::vector<support::wiki::Account>{{"alice", "s3cr3t&+pw"}});
  }
  static void TearDownTestSuite() {
    delete wiki;
    wiki = nullptr;
  }
  void SetUp() override {
    SiteTest::SetUp();
    server::Main.Config.Wiki.URL = wiki->APIURL();
  }
  // Signs in and returns the session cookie's value.
  std::string signIn() {
    auto a = Serve("POST", "/user/login", "", "username=alice&password=s3cr3t%26%2Bpw");
    EXPECT_EQ(a.status, 302) << a.body;
    std::smatch m;
    std::string cookie(a.headers.Get("Set-Cookie"));
    EXPECT_TRUE(std::regex_search(cookie, m, std::regex("^sessid=([0-9a-f]{48});")));
    return m.size() > 1 ? m[1].str() : "";
  }
  static inline WikiStandIn* wiki = nullptr;
};

TEST_F(Login, FormIsShownToVisitors) {
  for (const char* path : {"/user/login", "/USER/LOGIN"}) {
    auto a = Serve("GET", path);
    EXPECT_EQ(a.status, 200) << path;
    EXPECT_EQ(a.headers.Get("X-Route-Index"), "0");
    EXPECT_NE(a.body.find("<title>Login - Test Archive</title>"), std::string::npos);
    EXPECT_NE(a.body.find("name=\"password\""), std::string::npos);
  }
}

TEST_F(Login, SuccessSetsTheSessionCookieAndRedirects) {
  auto before = std::chrono::system_clock::now();
  auto a = Serve("POST", "/user/login", "", "username=alice&password=s3cr3t%26%2Bpw");
  ASSERT_EQ(a.status, 302) << a.body;
  EXPECT_EQ(a.headers.Get("Location"), "/");
  std::string cookie(a.headers.Get("Set-Cookie"));
  std::smatch m;
  ASSERT_TRUE(
      std::regex_match(cookie, m, std::regex("sessid=[0-9a-f]{48}; Path=/; Expires=([^;]+); HttpOnly; SameSite=Lax")))
      << cookie;
  auto expires = platform::http::ParseHTTPDate(m[1].str());
  ASSERT_TRUE(expires);
  EXPECT_NEAR(std::chrono::duration<double>(*expires - before).count(), 72 * 3600, 2);
}

TEST_F(Login, TheSessionCarriesTheMemberUntilLogout) {
  std::string session = signIn();
  auto page = Serve("GET", "/", session);
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("alice"), std::string::npos);
  EXPECT_NE(page.body.find("member"), std::string::npos) << "the role from the user table";

  // A page that shows a member is that member's alone, and every page's
  // copies differ by the cookie.
  EXPECT_EQ(page.headers.Get("Cache-Control"), "private");
  EXPECT_EQ(page.headers.Get("Vary"), "Cookie");
  auto visitors = Serve("GET", "/");
  EXPECT_FALSE(visitors.headers.Has("Cache-Control"));
  EXPECT_EQ(visitors.headers.Get("Vary"), "Cookie");

  auto again = Serve("GET", "/user/login", session);
  EXPECT_EQ(again.status, 302) << "a member is sent on to the index";

  auto out = Serve("POST", "/user/logout", session);
  EXPECT_EQ(out.status, 302);
  EXPECT_EQ(out.headers.Get("Location"), "/");
  EXPECT_FALSE(out.headers.Has("Set-Cookie")) << "logging out does not touch the cookie";
  EXPECT_EQ(auth::Sessions().FindSession(session), nullptr);
  auto form = Serve("GET", "/user/login", session);
  EXPECT_EQ(form.status, 200) << "the old cookie is anonymous now";
  EXPECT_FALSE(form.headers.Has("Cache-Control"));
  EXPECT_EQ(form.headers.Get("Vary"), "Cookie");
}

TEST_F(Login, FailureShowsTheFormAgainWithoutThePassword) {
  auto a = Serve("POST", "/user/login", "", "username=al%22ice&password=hunter2-wrong");
  ASSERT_EQ(a.status, 200);
  EXPECT_FALSE(a.headers.Has("Set-Cookie"));
  EXPECT_NE(a.body.find("Login failed Error logging in: Failed"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find("al&#34;ice"), std::string::npos) << "the user name is kept, escaped";
  EXPECT_EQ(a.body.find("hunter2-wrong"), std::string::npos) << "the password is never echoed";
}

// Every connection busy past the wait for one: what needs the database gets
// the pool's message, what needs none is served as usual.
TEST_F(Login, BusyDatabaseFailsPagesAndSignInsThatNeedNoStatementGoOn) {
  platform::mysql::Options options = db().PoolOptions();
  options.maxConnections = 1;
  options.acquireTimeout = std::chrono::milliseconds(100);
  server::Main.DB = std::make_unique<platform::mysql::Pool>(options);
  auto held = server::Main.DB->Query("SELECT 1");
  ASSERT_TRUE(held) << held.error().message;
  const std::string busy = "mysql: no database connection became free within 100 ms (all 1 are busy)";

  auto page = Serve("GET", "/");
  EXPECT_EQ(page.status, 500);
  EXPECT_EQ(page.body, busy);

  EXPECT_EQ(Serve("GET", "/user/login").status, 200);
  auto refused = Serve("POST", "/user/login", "", "username=alice&password=wrong");
  EXPECT_EQ(refused.status, 200);
  EXPECT_NE(refused.body.find("Login failed Error logging in: Failed"), std::string::npos) << refused.body;
  // A sign-in the wiki accepts needs the member's row, and says why it failed.
  auto accepted = Serve("POST", "/user/login", "", "username=alice&password=s3cr3t%26%2Bpw");
  EXPECT_EQ(accepted.status, 200);
  EXPECT_NE(accepted.body.find("Login failed " + busy), std::string::npos) << accepted.body;
  EXPECT_FALSE(accepted.headers.Has("Set-Cookie"));
}

TEST_F(Login, OtherMethodsAndLongerPathsAreNotHandledHere) {
  for (auto [method, path] : {std::pair{"PUT", "/user/login"}, {"HEAD", "/user/login"}, {"GET", "/user/login/"}}) {
    auto a = Serve(method, path);
    EXPECT_EQ(a.status, 404) << method << " " << path;
  }
  auto logout = Serve("DELETE", "/user/logout/anything");
  EXPECT_EQ(logout.status, 302) << "logout takes every method and path";
}

// A request from a POST form, with the fields a browser adds.
platform::http::Request formPost(std::string target, std::string form, platform::http::Headers headers) {
  platform::http::Request r;
  r.method = "POST";
  EXPECT_TRUE(r.SetTarget(target));
  r.header = std::move(headers);
  r.header.Set("Content-Type", "application/x-www-form-urlencoded");
  r.body = std::move(form);
  return r;
}

TEST_F(Login, AnotherSitesFormNeitherSignsInNorOut) {
  std::string session = signIn();
  struct Case {
    std::string origin;
    bool refused;
  };
  for (const Case& c : {Case{"https://evil.example", true}, Case{"null", true},
                        Case{"http://archive.example:8080", true}, Case{"http://ARCHIVE.example", false}}) {
    platform::http::Headers h;
    h.Set("Host", "archive.example");
    h.Set("Origin", c.origin);
    auto in = formPost("/user/login", "username=alice&password=s3cr3t%26%2Bpw", h);
    auto a = Serve(in);
    EXPECT_EQ(a.status, c.refused ? 403 : 302) << c.origin;
    EXPECT_EQ(a.headers.Has("Set-Cookie"), !c.refused) << c.origin;
    if (c.refused) {
      EXPECT_NE(a.body.find("Login failed the form was sent from another site"), std::string::npos) << a.body;
      EXPECT_NE(a.body.find("value=\"alice\""), std::string::npos) << "the name stays in the form";
    }
    h.Set("Cookie", "sessid=" + session);
    auto out = formPost("/user/logout", "", h);
    auto b = Serve(out);
    EXPECT_EQ(b.status, c.refused ? 403 : 302) << c.origin;
    if (!c.refused) session = signIn();
  }
  // The refused sign-outs left the member signed in.
  auto page = Serve("GET", "/user/login", session);
  EXPECT_EQ(page.status, 302);
}

TEST_F(Login, TheSiteAddressMayBeTheOriginBehindAProxy) {
  server::Main.Config.Server.URL = "https://archive.example.org";
  platform::http::Headers h;
  h.Set("Host", "10.0.0.5:8080");  // a proxy that passes its own upstream address
  h.Set("Origin", "https://archive.example.org");
  auto in = formPost("/user/login", "username=alice&password=s3cr3t%26%2Bpw", h);
  auto a = Serve(in);
  server::Main.Config.Server.URL.clear();
  EXPECT_EQ(a.status, 302) << a.body;
  EXPECT_NE(a.headers.Get("Set-Cookie").find("; Secure; SameSite=Lax"), std::string::npos)
      << "an https address marks the cookie Secure";
}

TEST_F(Login, TheCookieIsSecureOnlyWhenTheTrustedProxySaysHTTPS) {
  struct Case {
    std::string proxy, peer, proto;
    bool secure;
  };
  for (const Case& c : {Case{"", "127.0.0.1:5000", "https", false}, Case{"127.0.0.1", "127.0.0.1:5000", "https", true},
                        Case{"127.0.0.1", "127.0.0.1:5000", "http", false},
                        Case{"127.0.0.1", "10.1.1.1:5000", "https", false}, Case{"::1", "[::1]:5000", "HTTPS", true}}) {
    server::Main.Config.Server.Proxy = c.proxy;
    platform::http::Headers h;
    h.Set("X-Forwarded-Proto", c.proto);
    auto in = formPost("/user/login", "username=alice&password=s3cr3t%26%2Bpw", h);
    in.remoteAddr = c.peer;
    auto a = Serve(in);
    ASSERT_EQ(a.status, 302) << a.body;
    EXPECT_EQ(a.headers.Get("Set-Cookie").find("; Secure") != std::string_view::npos, c.secure)
        << c.proxy << " " << c.peer << " " << c.proto;
  }
  server::Main.Config.Server.Proxy.clear();
}

}  // namespace
