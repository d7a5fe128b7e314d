#include "controllers/wikiauth.h"

#include <fmt/format.h>

#include "platform/log/log.h"
#include "platform/mediawiki/client.h"
#include "server/server/server.h"

namespace controllers {

namespace {

constexpr std::string_view selectUser = "SELECT id,role FROM `user` WHERE id=?";

std::string identification() {
  return fmt::format("Talewell/0.1.0 ({}, {})", PublicHost, SourceRepository);
}

platform::Result<void> signInToWiki(std::string_view name, std::string_view password) {
  auto client = platform::mediawiki::Client::Make(server::Main.Config.Wiki.URL, identification());
  if (!client) {
    // A visitor must not be able to stop the site through a bad setting.
    platform::log::Print("WikiAthenticator: the configured wiki address is unusable: " +
                         client.error().message);
    return std::unexpected(client.error());
  }
  return client->Login(name, password);
}

std::unexpected<platform::Error> loginFailed(const platform::Error& e) { return platform::Fail("Login failed " + e.message); }

}  // namespace

std::optional<auth::User> WikiAthenticator::Find(std::string_view id) const {
  auto rows = server::Main.DB->Query(selectUser, {std::string(id)});
  if (!rows) {
    platform::log::Print("WikiAthenticator.Find: " + rows.error().message);
    return std::nullopt;
  }
  auto next = rows->Next();
  if (!next || !*next) return std::nullopt;

  auth::User user = auth::NewUser(shared_from_this(), "", "member", auth::UserData{});
  std::string role = "member";
  (void)rows->Scan(user.ID, role);  // a NULL role leaves "member"
  (*user.Data)["role"] = std::move(role);
  return user;
}

platform::Result<auth::User> WikiAthenticator::Login(std::string_view name, std::string_view password) const {
  if (auto signedIn = signInToWiki(name, password); !signedIn) return loginFailed(signedIn.error());

  auto& db = *server::Main.DB;
  {
    auto rows = db.Query(selectUser, {std::string(name)});
    if (!rows) return loginFailed(rows.error());
    auto next = rows->Next();
    if (!next) return loginFailed(next.error());
    if (*next) {
      std::string id, role;
      if (auto read = rows->Scan(id, role); !read) return loginFailed(read.error());
      id.erase(std::min(id.find('@'), id.size()));
      return auth::NewUser(shared_from_this(), std::move(id), "member", std::nullopt);
    }
  }  // the lookup's connection goes back to the pool before the insert

  if (auto inserted = db.Exec("INSERT INTO `user` (id, role) VALUES (?, 'member')", {std::string(name)}); !inserted)
    return loginFailed(inserted.error());
  return auth::NewUser(shared_from_this(), std::string(name), "member", std::nullopt);
}

}  // namespace controllers
