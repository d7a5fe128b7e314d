// A login method for tests: knows the users it was given.
#pragma once

#include <set>
#include <string>

#include "router/auth/user.h"

namespace testing_support {

class FakeAuthenticator final : public auth::Authenticator {
 public:
  FakeAuthenticator(std::string id, std::set<std::string> users) : id_(std::move(id)), users_(std::move(users)) {}

  std::optional<auth::User> Find(std::string_view id) const override {
    lastFind = std::string(id);
    if (!users_.contains(std::string(id))) return std::nullopt;
    return auth::NewUser(shared_from_this(), std::string(id), "member", auth::UserData{{"role", "tester"}});
  }
  std::string ID() const override { return id_; }
  platform::Result<auth::User> Login(std::string_view name, std::string_view) const override {
    return auth::NewUser(shared_from_this(), std::string(name), "member", std::nullopt);
  }
  std::string Name() const override { return "Fake"; }
  platform::Result<auth::User> Register(std::string_view, std::string_view, const auth::UserData&) const override {
    return platform::Fail("Registration not allowed");
  }

  mutable std::string lastFind;

 private:
  std::string id_;
  std::set<std::string> users_;
};

}  // namespace testing_support
