#include "controllers/wikiauth.h"

#include <gtest/gtest.h>

#include <future>

#include "controllers/site_fixture.h"
#include "server/server/server.h"
#include "support/wiki/wiki_standin.h"

namespace {

using support::wiki::Mode;
using support::wiki::WikiStandIn;

class WikiAuth : public testing_support::SiteTest {
 protected:
  static void SetUpTestSuite() {
    SiteTest::SetUpTestSuite();
    wiki = new WikiStandIn({{"alice", "secret"}, {"bob@home", "pw"}, {"carol", "pw"}, {"new", "pw"}});
  }
  static void TearDownTestSuite() {
    delete wiki;
    wiki = nullptr;
  }
  void SetUp() override {
    SiteTest::SetUp();
    wiki->SetMode(Mode::Normal);
    server::Main.Config.Wiki.URL = wiki->APIURL();
  }
  std::vector<std::string> userRows() {
    std::vector<std::string> out;
    auto rows = pool().Query("SELECT id, COALESCE(role, 'NULL') FROM `user` ORDER BY id");
    EXPECT_TRUE(rows);
    while (rows && *rows->Next()) {
      std::string id, role;
      EXPECT_TRUE(rows->Scan(id, role));
      out.push_back(id + "/" + role);
    }
    return out;
  }
  static inline WikiStandIn* wiki = nullptr;
  std::shared_ptr<controllers::WikiAthenticator> method = std::make_shared<controllers::WikiAthenticator>();
};

TEST_F(WikiAuth, FirstSignInInsertsTheMemberOnce) {
  auto first = method->Login("alice", "secret");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->ID, "alice");
  EXPECT_EQ(first->Level, "member");
  EXPECT_FALSE(first->Data.has_value());
  auto again = method->Login("alice", "secret");
  ASSERT_TRUE(again);
  EXPECT_EQ(userRows(), std::vector<std::string>{"alice/member"});
  EXPECT_EQ(first->FullID(), "wiki:alice");
}

TEST_F(WikiAuth, AtNamesAreInsertedWholeAndCutOnLaterSignIns) {
  auto first = method->Login("bob@home", "pw");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->ID, "bob@home");
  auto later = method->Login("bob@home", "pw");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->ID, "bob");
  EXPECT_FALSE(method->Find("bob").has_value()) << "no row has the id bob";
}

TEST_F(WikiAuth, FindRebuildsTheMemberWithRole) {
  Run("INSERT INTO `user` (id, role) VALUES ('carol', 'admin'), ('dave', NULL)");
  auto carol = method->Find("carol");
  ASSERT_TRUE(carol);
  EXPECT_EQ(carol->ID, "carol");
  EXPECT_EQ(carol->Data->at("role"), "admin");
  EXPECT_EQ(method->Find("dave")->Data->at("role"), "member") << "a NULL role reads as member";

  testing::internal::CaptureStderr();
  EXPECT_FALSE(method->Find("nobody").has_value());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "no row is not worth a log line";
}

TEST_F(WikiAuth, NullRoleFailsTheSignIn) {
  Run("INSERT INTO `user` (id, role) VALUES ('carol', NULL)");
  auto r = method->Login("carol", "pw");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Login failed ")) << r.error().message;
}

TEST_F(WikiAuth, WikiRefusalsAndFailuresAreLoginFailed) {
  struct Case {
    std::string name, password, message;
  };
  for (const Case& c : {Case{"alice", "wrong", "Login failed Error logging in: Failed"},
                        Case{"zed", "secret", "Login failed Error logging in: Failed"},
                        Case{"alice", "", "Login failed empty password supplied"},
                        Case{"", "secret", "Login failed empty username supplied"}}) {
    auto r = method->Login(c.name, c.password);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.message);
  }
  EXPECT_TRUE(userRows().empty()) << "nothing is written for a refused sign-in";
  wiki->SetMode(Mode::Normal);
  EXPECT_FALSE(method->Login("alice", ""));
  EXPECT_TRUE(wiki->LoginRequests().empty()) << "an empty password makes no request";
}

TEST_F(WikiAuth, UnreachableOrBrokenWikiFailsWithoutEndingTheProcess) {
  server::Main.Config.Wiki.URL = "http://127.0.0.1:" + std::to_string(support::wiki::UnusedPort()) + "/w/api.php";
  auto refused = method->Login("alice", "secret");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("Login failed Failed to connect"), std::string::npos)
      << refused.error().message;

  server::Main.Config.Wiki.URL = "not a url";
  testing::internal::CaptureStderr();
  auto unparsable = method->Login("alice", "secret");
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(unparsable);
  EXPECT_TRUE(unparsable.error().message.starts_with("Login failed invalid URL")) << unparsable.error().message;
  EXPECT_NE(log.find("configured wiki address is unusable"), std::string::npos) << log;
}

TEST_F(WikiAuth, SignInsBeyondTheBoundAreRefusedWithoutAskingTheWiki) {
  std::vector<platform::mediawiki::Slots::Held> waiting;
  while (auto slot = controllers::WikiSignIns().TryTake()) waiting.push_back(std::move(*slot));
  ASSERT_EQ(waiting.size(), controllers::MaxWikiSignIns);

  auto refused = method->Login("alice", "secret");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Login failed the wiki is busy with other sign-ins; please try again in a moment");
  EXPECT_TRUE(wiki->LoginRequests().empty());
  EXPECT_TRUE(userRows().empty());

  waiting.pop_back();
  auto admitted = method->Login("alice", "secret");
  EXPECT_TRUE(admitted) << admitted.error().message;
}

TEST_F(WikiAuth, RegistrationIsRefused) {
  auto r = method->Register("x", "y", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Registration not allowed");
  EXPECT_TRUE(userRows().empty());
}

// Two first sign-ins of one member at once: the unique id lets one insert
// win; the other ends signed in or with a clear message, never a second row.
TEST_F(WikiAuth, ConcurrentFirstSignInsLeaveOneRow) {
  std::vector<std::future<platform::Result<auth::User>>> attempts;
  for (int i = 0; i < 4; ++i)
    attempts.push_back(std::async(std::launch::async, [this] { return method->Login("new", "pw"); }));
  for (auto& a : attempts) {
    auto r = a.get();
    if (!r) {
      EXPECT_TRUE(r.error().message.starts_with("Login failed ")) << r.error().message;
    }
  }
  EXPECT_EQ(userRows(), std::vector<std::string>{"new/member"});
}

}  // namespace
