#include <gtest/gtest.h>

#include "router/auth/registry.h"
#include "router/fake_authenticator.h"

namespace {

using testing_support::FakeAuthenticator;

class Registry : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    first = std::make_shared<FakeAuthenticator>("reg", std::set<std::string>{"alice", "a:b", ""});
    auth::Register(first);
    auth::Register(std::make_shared<FakeAuthenticator>("reg", std::set<std::string>{"alice"}));
    auth::Register(std::make_shared<FakeAuthenticator>("odd:id", std::set<std::string>{"x"}));
  }
  static inline std::shared_ptr<FakeAuthenticator> first;
};

TEST_F(Registry, FindUserSplitsAtTheFirstColon) {
  for (auto [full, id] : {std::pair{"reg:alice", "alice"}, {"reg:a:b", "a:b"}, {"reg:", ""}}) {
    auto found = auth::FindUser(full);
    ASSERT_TRUE(found) << full;
    ASSERT_TRUE(found->has_value()) << full;
    EXPECT_EQ((*found)->ID, id);
    EXPECT_EQ(first->lastFind, id) << "the first registered method with the ID answers";
  }
}

TEST_F(Registry, UnknownMethodIsAnErrorAndMissingUserIsNot) {
  for (const char* full : {"Reg:alice", "nope:alice", "odd:id:x"}) {
    auto found = auth::FindUser(full);
    ASSERT_FALSE(found) << full;
    EXPECT_EQ(found.error().message, "auth: auther not found");
  }
  auto missing = auth::FindUser("reg:zed");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  EXPECT_FALSE(auth::FindUser("no-colon-at-all"));
}

TEST_F(Registry, UserIdentityAndLogout) {
  auto user = auth::NewUser(first, "", "member", std::nullopt);
  EXPECT_EQ(user.FullID(), "reg:");
  EXPECT_FALSE(user.LoggedOut());
  user.Logout();
  EXPECT_TRUE(user.LoggedOut());
  EXPECT_EQ(user.Session, nullptr);
}

}  // namespace
