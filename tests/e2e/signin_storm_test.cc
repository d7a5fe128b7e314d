// Sign-ins against a wiki that answers late, through the real binary: every
// visitor gets the login page with the reason, those beyond the bound on
// sign-ins waiting for the wiki get it at once without reaching the wiki,
// and the rest of the site serves on meanwhile.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "controllers/wikiauth.h"
#include "e2e/site_process.h"
#include "support/db/test_db.h"
#include "support/http/http_client.h"
#include "support/wiki/wiki_standin.h"

namespace {

using e2e::SiteOptions;
using e2e::SiteProcess;
using support::http::ClientRequest;
using namespace std::chrono_literals;

ClientRequest signIn(const std::string& name) {
  return ClientRequest{.method = "POST", .target = "/user/login",
                       .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                       .body = "username=" + name + "&password=secret", .version = 11};
}

TEST(SignInStorm, EveryVisitorLearnsWhyAndTheSiteServesOn) {
  auto server = support::db::ServerFromEnvironment();
  ASSERT_TRUE(server) << server.error().message;
  auto db = support::db::Database::Create(*server);
  ASSERT_TRUE(db) << db.error().message;
  support::wiki::WikiStandIn wiki(std::vector<support::wiki::Account>{{"alice", "secret"}});
  // Later than the sign-in may wait, and later than a response may take to
  // write: only a sign-in bounded well under both reaches the visitor.
  wiki.SetMode(support::wiki::Mode::Slow, 12s);

  const std::uint16_t port = SiteProcess::FreePort();
  SiteProcess site(SiteOptions{
      .config = R"({"db":{"username":")" + server->user + R"(","password":")" + server->password +
                R"(","database":")" + (*db)->Name() + R"(","host":")" + server->host + R"(","port":)" +
                std::to_string(server->port) + R"(},"server":{"host":"127.0.0.1","port":)" +
                std::to_string(port) + R"(,"ui":"ui"},"Wiki":{"url":")" + wiki.APIURL() + R"("}})",
      .copyTemplates = true, .copyUI = true});
  ASSERT_TRUE(site.Start(port)) << site.Log();

  const unsigned bound = controllers::MaxWikiSignIns;
  std::vector<support::http::Connection> waiting;
  for (unsigned i = 0; i < bound; ++i) {
    auto c = support::http::Connection::Open(port);
    ASSERT_TRUE(c) << c.error().message;
    ASSERT_TRUE(c->Send(signIn("alice")));
    waiting.push_back(std::move(*c));
  }
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       wiki.LoginRequests().size() < bound && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(wiki.LoginRequests().size(), bound);

  // One more: the login page at once, saying the wiki is busy; the wiki
  // never hears of it.
  auto refused = support::http::Fetch(port, signIn("bob"));
  ASSERT_TRUE(refused) << refused.error().message;
  EXPECT_EQ(refused->status, 200);
  EXPECT_NE(refused->body.find("Login failed the wiki is busy with other sign-ins; please try again in a moment"),
            std::string::npos)
      << refused->body;
  EXPECT_NE(refused->body.find("bob"), std::string::npos) << "the user name is kept";
  EXPECT_FALSE(refused->HasHeader("Set-Cookie"));
  EXPECT_EQ(wiki.LoginRequests().size(), bound);

  // Everything else answers while the sign-ins wait.
  for (auto [target, status] : {std::pair{"/ui/site.css", 200}, {"/nothing/here/", 404}, {"/user/login", 200}}) {
    auto r = support::http::Fetch(port, ClientRequest{.method = "GET", .target = target, .headers = {}, .body = {},
                                                      .version = 11});
    ASSERT_TRUE(r) << target << ": " << r.error().message;
    EXPECT_EQ(r->status, status) << target;
  }

  // The waiting sign-ins give up on the wiki in time for their visitors to
  // read why.
  const std::regex timedOut("Login failed Operation timed out after [0-9]+ milliseconds with 0 bytes received");
  for (auto& c : waiting) {
    auto r = c.Read(false, 30s);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(std::regex_search(r->body, timedOut)) << r->body.substr(0, 2000);
    EXPECT_FALSE(r->HasHeader("Set-Cookie"));
  }
}

}  // namespace
