// Members sign in with their account on the community's wiki; each member
// who ever signed in has a row in the `user` table.
#pragma once

#include <string_view>

#include "platform/mediawiki/slots.h"
#include "router/auth/user.h"

namespace controllers {

// Sent to the wiki in the User-Agent header, after the wiki client's own.
inline constexpr std::string_view PublicHost = "archive.velmor.example";
inline constexpr std::string_view SourceRepository = "https://git.velmor.example/talewell";

// Sign-ins that may wait on the wiki at once. A waiting sign-in holds no
// thread, only its task's stack, its transfer and a connection to the wiki
// (8 s at most): the bound keeps those within reason when a crowd or a
// hostile client signs in against a slow wiki. One more is answered at once
// with "Login failed the wiki is busy ...".
inline constexpr unsigned MaxWikiSignIns = 4096;
platform::mediawiki::Slots& WikiSignIns();

class WikiAthenticator final : public auth::Authenticator {
 public:
  std::optional<auth::User> Find(std::string_view id) const override;
  std::string ID() const override { return "wiki"; }
  platform::Result<auth::User> Login(std::string_view name, std::string_view password) const override;
  std::string Name() const override { return "Wiki"; }
  platform::Result<auth::User> Register(std::string_view, std::string_view, const auth::UserData&) const override {
    return platform::Fail("Registration not allowed");
  }
};

}  // namespace controllers
