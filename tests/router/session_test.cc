#include "router/auth/session.h"

#include <gtest/gtest.h>

#include <system_error>
#include <thread>
#include <vector>

#include "router/auth/registry.h"
#include "router/fake_authenticator.h"

namespace {

using namespace std::chrono_literals;

class ManualClock final : public auth::Clock {
 public:
  auth::Instant Now() const override { return now; }
  void Advance(std::chrono::nanoseconds d) {
    now.wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    now.mono += d;
  }
  auth::Instant now{std::chrono::system_clock::now(), std::chrono::steady_clock::now()};
};

class SessionStoreTest : public testing::Test {
 protected:
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  int cleanups = 0;
  auth::SessionStore store{clock, [this](std::function<void()> task) {
                             ++cleanups;
                             task();
                           }};
  std::shared_ptr<const auth::Authenticator> method =
      std::make_shared<testing_support::FakeAuthenticator>("wiki", std::set<std::string>{});

  std::shared_ptr<auth::Session> open(const std::string& name = "alice") {
    auto user = auth::NewUser(method, name, "member", std::nullopt);
    auto s = store.OpenSession(user);
    EXPECT_EQ(user.Session, s);
    return s;
  }
};

TEST_F(SessionStoreTest, OpenThenFindGivesTheSameRecord) {
  auto s = open();
  EXPECT_EQ(s->ID.size(), 48u);
  EXPECT_EQ(s->UserID, "wiki:alice");
  EXPECT_EQ(store.FindSession(s->ID), s);
  EXPECT_EQ(store.FindSession(""), nullptr);
  EXPECT_EQ(store.FindSession("never-issued"), nullptr);
}

TEST_F(SessionStoreTest, ExpiresStrictlyAfter72HoursButStaysUntilCleanup) {
  auto s = open();
  clock->Advance(72h);
  EXPECT_EQ(store.FindSession(s->ID), s) << "exactly 72 hours is still valid";

  auto t = open("bob");
  clock->Advance(72h + 1ns);
  EXPECT_EQ(store.FindSession(t->ID), nullptr);
  EXPECT_EQ(store.Size(), 2u) << "expired entries stay until a clean-up";
}

TEST_F(SessionStoreTest, RefreshesOnlyWhenOlderThanAnHour) {
  auto s = open();
  auto opened = store.TimeOf(*s).mono;
  clock->Advance(30min);
  store.FindSession(s->ID);
  EXPECT_EQ(store.TimeOf(*s).mono, opened);
  clock->Advance(30min);
  store.FindSession(s->ID);
  EXPECT_EQ(store.TimeOf(*s).mono, opened) << "exactly one hour does not refresh";
  clock->Advance(1min);
  store.FindSession(s->ID);
  EXPECT_EQ(store.TimeOf(*s).mono, clock->now.mono);
  clock->Advance(72h);
  EXPECT_EQ(store.FindSession(s->ID), s) << "valid for another 72 hours after the refresh";
}

TEST_F(SessionStoreTest, CloseRemovesAndUnknownCloseIsHarmless) {
  auto s = open();
  store.CloseSession(s->ID);
  EXPECT_EQ(store.FindSession(s->ID), nullptr);
  store.CloseSession("not-there");
  EXPECT_EQ(store.Size(), 0u);
}

TEST_F(SessionStoreTest, CleanupStartsAtMostHourlyAndLogsItsCount) {
  auto old = open("old");
  clock->Advance(59min);
  open("early");
  EXPECT_EQ(cleanups, 0) << "no clean-up in the first hour";

  clock->Advance(72h + 1min);
  testing::internal::CaptureStderr();
  open("trigger");
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(cleanups, 1);
  EXPECT_NE(log.find("Removed 2 sessions.\n"), std::string::npos) << log;
  EXPECT_EQ(store.Size(), 1u);

  clock->Advance(30min);
  open("again");
  EXPECT_EQ(cleanups, 1) << "none within the next hour";

  clock->Advance(31min + 72h);
  testing::internal::CaptureStderr();
  open("single");
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(cleanups, 2);
  EXPECT_NE(log.find("Removed 2 sessions."), std::string::npos) << log;

  clock->Advance(2h);
  testing::internal::CaptureStderr();
  open("none-expired");
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(cleanups, 3);
  EXPECT_EQ(log, "") << "nothing is logged when nothing was removed";
}

TEST_F(SessionStoreTest, CleanupOfOneSessionStillSaysSessions) {
  open("one");
  clock->Advance(73h);
  testing::internal::CaptureStderr();
  open("trigger");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Removed 1 sessions.\n"), std::string::npos);
}

TEST(SessionCleanup, ASignInSucceedsWhenTheCleanupCannotStartAndTheNextOneTriesAgain) {
  auto clock = std::make_shared<ManualClock>();
  int attempts = 0;
  auth::SessionStore store{clock, [&](std::function<void()> task) {
                             if (++attempts == 1) throw std::system_error(EAGAIN, std::generic_category(), "no thread");
                             task();
                           }};
  auto method = std::make_shared<testing_support::FakeAuthenticator>("wiki", std::set<std::string>{});
  auto open = [&](const std::string& name) {
    auto user = auth::NewUser(method, name, "member", std::nullopt);
    return store.OpenSession(user);
  };
  auto old = open("old");
  clock->Advance(73h);

  testing::internal::CaptureStderr();
  std::shared_ptr<auth::Session> trigger;
  EXPECT_NO_THROW(trigger = open("trigger"));
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_NE(trigger, nullptr);
  EXPECT_EQ(store.FindSession(trigger->ID), trigger);
  EXPECT_NE(log.find("Cannot start the session clean-up (no thread: Resource temporarily unavailable); "
                     "the next sign-in tries again\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(store.Size(), 2u) << "nothing was cleaned up yet";

  testing::internal::CaptureStderr();
  open("next");
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(attempts, 2) << "the next sign-in, within the hour, tries again";
  EXPECT_NE(log.find("Removed 1 sessions."), std::string::npos) << log;
  EXPECT_EQ(store.Size(), 2u);
}

TEST_F(SessionStoreTest, SessionData) {
  auto s = open();
  EXPECT_EQ(s->GetData("k"), "");
  EXPECT_FALSE(s->HasData("k"));
  s->SetData("k", "");
  EXPECT_TRUE(s->HasData("k"));
  EXPECT_EQ(s->GetData("k"), "");
  s->SetData("k", "v");
  EXPECT_EQ(s->GetData("k"), "v");
}

TEST_F(SessionStoreTest, ConcurrentUseIsSafe) {
  auto s = open();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(store.FindSession(s->ID), s);
        auto mine = open("u" + std::to_string(t));
        mine->SetData("i", std::to_string(i));
        store.CloseSession(mine->ID);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(store.Size(), 1u);
}

}  // namespace
