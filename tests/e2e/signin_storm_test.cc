// Waits that must not hold the site, through the real binary with one lane:
// hundreds of sign-ins on a wiki that answers too late and hundreds of
// statements on a locked table, while a static file, the 404 and the login
// page answer at once. Every waiting visitor then learns why.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "e2e/site_process.h"
#include "support/db/test_db.h"
#include "support/http/http_client.h"
#include "support/wiki/wiki_standin.h"

namespace {

using e2e::SiteOptions;
using e2e::SiteProcess;
using support::http::ClientRequest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSignIns = 500;
constexpr int kStatements = 500;

ClientRequest signIn(const std::string& name) {
  return ClientRequest{.method = "POST",
                       .target = "/user/login",
                       .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                       .body = "username=" + name + "&password=secret",
                       .version = 11};
}

ClientRequest get(const std::string& target) {
  return ClientRequest{.method = "GET", .target = target, .headers = {}, .body = {}, .version = 11};
}

std::vector<support::http::Connection> sendAll(std::uint16_t port, int n,
                                               const std::function<ClientRequest(int)>& request) {
  std::vector<support::http::Connection> sent;
  for (int i = 0; i < n; ++i) {
    auto c = support::http::Connection::Open(port);
    EXPECT_TRUE(c) << c.error().message;
    if (!c) break;
    EXPECT_TRUE(c->Send(request(i)));
    sent.push_back(std::move(*c));
  }
  return sent;
}

TEST(OneLane, ServesWhileSignInsAndStatementsWait) {
  auto server = support::db::ServerFromEnvironment();
  ASSERT_TRUE(server) << server.error().message;
  auto db = support::db::Database::Create(*server);
  ASSERT_TRUE(db) << db.error().message;
  support::wiki::WikiStandIn wiki(std::vector<support::wiki::Account>{{"alice", "secret"}});
  // Later than the sign-in may wait, and later than a response may take to
  // write: only a sign-in bounded well under both reaches the visitor.
  wiki.SetMode(support::wiki::Mode::Slow, 12s);

  const std::uint16_t port = SiteProcess::FreePort();
  SiteProcess site(SiteOptions{.config = R"({"db":{"username":")" + server->user + R"(","password":")" +
                                         server->password + R"(","database":")" + (*db)->Name() + R"(","host":")" +
                                         server->host + R"(","port":)" + std::to_string(server->port) +
                                         R"(},"server":{"host":"127.0.0.1","port":)" + std::to_string(port) +
                                         R"(,"ui":"ui","lanes":1},"Wiki":{"url":")" + wiki.APIURL() + R"("}})",
                               .copyTemplates = true,
                               .copyUI = true});
  ASSERT_TRUE(site.Start(port)) << site.Log();

  // Every tag list looks its tag up first; with the table locked, each of
  // these distinct lookups waits on the database or for a connection.
  ASSERT_TRUE((*db)->Run("LOCK TABLES tag WRITE"));
  auto signIns = sendAll(port, kSignIns, [](int) { return signIn("alice"); });
  auto lists = sendAll(port, kStatements, [](int i) { return get("/stories/Nowhere_" + std::to_string(i)); });
  for (auto deadline = Clock::now() + 20s; wiki.LoginRequests().size() < kSignIns && Clock::now() < deadline;)
    std::this_thread::sleep_for(20ms);
  ASSERT_EQ(wiki.LoginRequests().size(), static_cast<std::size_t>(kSignIns));

  // Everything that needs neither the wiki nor the database answers at once.
  for (int round = 0; round < 3; ++round) {
    for (auto [target, status] : {std::pair{"/ui/site.css", 200}, {"/nothing/here/", 404}, {"/user/login", 200}}) {
      const auto start = Clock::now();
      auto r = support::http::Fetch(port, get(target), 5s);
      ASSERT_TRUE(r) << target << ": " << r.error().message;
      EXPECT_EQ(r->status, status) << target;
      EXPECT_LT(Clock::now() - start, 1s) << target;
    }
  }
  ASSERT_TRUE((*db)->Run("UNLOCK TABLES"));

  // The lists answer once the lock is gone or their wait for a connection
  // ends, as a missing tag or a failure that no cache may keep.
  for (auto& c : lists) {
    auto r = c.Read(false, 30s);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 404) << r->body;
    EXPECT_EQ(r->Header("Cache-Control"), "no-store");
  }
  // The sign-ins give up on the wiki in time for their visitors to read why.
  const std::regex timedOut("Login failed Operation timed out after [0-9]+ milliseconds with 0 bytes received");
  for (auto& c : signIns) {
    auto r = c.Read(false, 30s);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(std::regex_search(r->body, timedOut)) << r->body.substr(0, 2000);
    EXPECT_FALSE(r->HasHeader("Set-Cookie"));
  }
}

}  // namespace
