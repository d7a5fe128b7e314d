#include "controllers/wikiauth.h"

#include <fmt/format.h>

#include "model/user.h"
#include "platform/log/log.h"
#include "platform/mediawiki/client.h"
#include "server/server/server.h"

namespace controllers {

namespace {

std::string identification() { return fmt::format("Talewell/0.1.0 ({}, {})", PublicHost, SourceRepository); }

platform::Result<void> signInToWiki(std::string_view name, std::string_view password) {
  auto client = platform::mediawiki::Client::Make(server::Main.Config.Wiki.URL, identification(), {}, &WikiSignIns());
  if (!client) {
    // A visitor must not be able to stop the site through a bad setting.
    platform::log::Print("WikiAthenticator: the configured wiki address is unusable: " + client.error().message);
    return std::unexpected(client.error());
  }
  return client->Login(name, password);
}

std::unexpected<platform::Error> loginFailed(const platform::Error& e) {
  return platform::Fail("Login failed " + e.message);
}

}  // namespace

platform::mediawiki::Slots& WikiSignIns() {
  static constinit platform::mediawiki::Slots slots(MaxWikiSignIns);
  return slots;
}

std::optional<auth::User> WikiAthenticator::Find(std::string_view id) const {
  auto found = model::FindMember(*server::Main.DB, id);
  if (!found) {
    platform::log::Print("WikiAthenticator.Find: " + found.error().message);
    return std::nullopt;
  }
  if (!*found) return std::nullopt;
  // What was read stands: a NULL role leaves "member".
  model::Member& row = (*found)->Row;
  return auth::NewUser(shared_from_this(), std::move(row.ID), "member", auth::UserData{{"role", std::move(row.Role)}});
}

platform::Result<auth::User> WikiAthenticator::Login(std::string_view name, std::string_view password) const {
  if (auto signedIn = signInToWiki(name, password); !signedIn) return loginFailed(signedIn.error());

  auto& db = *server::Main.DB;
  auto found = model::FindMember(db, name);
  if (!found) return loginFailed(found.error());
  if (*found) {
    if (!(*found)->Read) return loginFailed((*found)->Read.error());
    std::string id = std::move((*found)->Row.ID);
    id.erase(std::min(id.find('@'), id.size()));
    return auth::NewUser(shared_from_this(), std::move(id), "member", std::nullopt);
  }
  if (auto inserted = model::InsertMember(db, name); !inserted) return loginFailed(inserted.error());
  return auth::NewUser(shared_from_this(), std::string(name), "member", std::nullopt);
}

}  // namespace controllers
