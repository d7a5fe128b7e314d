// The orderly stop: SIGTERM lets the responses in flight finish, then the
// process exits 0 with one line; a second SIGTERM ends it at once.
#include <signal.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "e2e/site_process.h"
#include "support/wiki/wiki_standin.h"

namespace {

using namespace std::chrono_literals;
using e2e::SiteProcess;

class Stop : public testing::Test {
 protected:
  void SetUp() override {
    auto server = support::db::ServerFromEnvironment();
    ASSERT_TRUE(server) << server.error().message;
    auto made = support::db::Database::Create(*server);
    ASSERT_TRUE(made) << made.error().message;
    db = std::move(*made);
    port = SiteProcess::FreePort();
    site = std::make_unique<SiteProcess>(e2e::SiteOptions{
        .config = e2e::SiteConfig(*server, db->Name(), port, wiki.APIURL()), .copyTemplates = true, .copyUI = true});
    ASSERT_TRUE(site->Start(port)) << site->Log();
  }

  // A sign-in that takes as long as the wiki does, on a thread of its own.
  std::future<platform::Result<support::http::Response>> signInLater() {
    return std::async(std::launch::async, [port = port] {
      return support::http::Fetch(port,
                                  {.method = "POST",
                                   .target = "/user/login",
                                   .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                                   .body = "username=alice&password=secret",
                                   .version = 11},
                                  10s);
    });
  }

  support::wiki::WikiStandIn wiki;
  std::unique_ptr<support::db::Database> db;
  std::unique_ptr<SiteProcess> site;
  std::uint16_t port = 0;
};

TEST_F(Stop, TermLetsTheResponsesInFlightFinishThenExitsZero) {
  wiki.SetMode(support::wiki::Mode::Slow, 700ms);  // two answers: 1.4 s a sign-in
  auto open = support::http::Connection::Open(port);
  ASSERT_TRUE(open);
  const support::http::ClientRequest css{
      .method = "GET", .target = "/ui/site.css", .headers = {}, .body = {}, .version = 11};
  auto before = open->RoundTrip(css);
  ASSERT_TRUE(before);
  EXPECT_NE(before->Header("Connection"), "close");
  auto signIn = signInLater();
  std::this_thread::sleep_for(300ms);
  site->Signal(SIGTERM);
  // New connections are refused at once, while the sign-in goes on.
  auto refusedBy = std::chrono::steady_clock::now() + 1s;
  while (e2e::Accepts(port) && std::chrono::steady_clock::now() < refusedBy) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(e2e::Accepts(port));
  EXPECT_EQ(signIn.wait_for(0s), std::future_status::timeout) << "the sign-in was still in flight";
  // A connection open before the stop is still answered, and told to close.
  auto during = open->RoundTrip(css);
  ASSERT_TRUE(during) << during.error().message;
  EXPECT_EQ(during->status, 200);
  EXPECT_EQ(during->Header("Connection"), "close");
  EXPECT_TRUE(open->WaitClosed());

  auto answer = signIn.get();
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 302) << answer->body;
  EXPECT_TRUE(answer->HasHeader("Set-Cookie"));
  EXPECT_EQ(site->WaitExit(5s), 0) << site->Log();
  std::string log = site->Log();
  EXPECT_NE(log.find("Stopped on SIGTERM: every response in flight was sent\n"), std::string::npos) << log;
}

TEST_F(Stop, ASecondTermEndsTheProcessAtOnce) {
  wiki.SetMode(support::wiki::Mode::Silent, 0ms);  // the sign-in waits 8 s for the wiki
  auto signIn = signInLater();
  std::this_thread::sleep_for(300ms);
  site->Signal(SIGTERM);
  std::this_thread::sleep_for(300ms);
  auto asked = std::chrono::steady_clock::now();
  site->Signal(SIGTERM);
  EXPECT_EQ(site->WaitExit(2s), 128 + SIGTERM) << site->Log();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  EXPECT_EQ(site->Log().find("Stopped on"), std::string::npos) << "no line claims an orderly stop";
}

}  // namespace
