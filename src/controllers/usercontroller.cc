#include "controllers/usercontroller.h"

#include "controllers/cache_marks.h"
#include "controllers/same_site.h"
#include "controllers/wikiauth.h"
#include "platform/http/cookie.h"
#include "platform/http/redirect.h"
#include "router/auth/session.h"
#include "server/server/server.h"
#include "view/renderer.h"
#include "viewmodel/userlogin.h"

namespace controllers {

router::Router UserController;

SignInCounts& SignInOutcomes() {
  static SignInCounts counts;
  return counts;
}

namespace {

// Another site's page may not sign a visitor in (into the other site's
// account) or out: the login page says why, and nothing changes.
void refuseAnotherSite(router::ResponseWriter& w, auth::User* user, std::string name) {
  viewmodel::UserLogin page;
  page.UserName = std::move(name);
  page.Error = "Login failed the form was sent from another site; please sign in on this page";
  page.Setup(user, server::Main.Config.View.Title);
  MarkPageForCaches(w, user);
  view::Render(w, "login", 403, page.ToValue());
}

}  // namespace

bool userLogin(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User* user) {
  if (r.method != "GET" && r.method != "POST") return false;
  if (r.path.size() > prefix.size()) return false;
  if (r.method == "GET" && user != nullptr) {
    platform::http::Redirect(w, r, "/", 302);
    return true;
  }

  if (r.method == "POST" && FromAnotherSite(r, server::Main.Config.Server)) {
    refuseAnotherSite(w, user, std::string(r.FormValue("username")));
    return true;
  }

  viewmodel::UserLogin page;
  if (r.method == "POST") {
    std::string name(r.FormValue("username"));
    std::string password(r.FormValue("password"));
    auto wiki = std::make_shared<WikiAthenticator>();
    auto member = wiki->Login(name, password);
    (member ? SignInOutcomes().succeeded : SignInOutcomes().failed).Add();
    if (member) {
      auto& store = auth::Sessions();
      auto session = store.OpenSession(*member);
      platform::http::SetCookie(w, {.name = auth::SessionCookieName,
                                    .value = session->ID,
                                    .path = "/",
                                    .expires = store.TimeOf(*session).wall + auth::SessionLifetime,
                                    .httpOnly = true,
                                    .secure = OverHTTPS(r, server::Main.Config.Server),
                                    .sameSite = "Lax"});
      platform::http::Redirect(w, r, "/", 302);
      return true;
    }
    page.UserName = std::move(name);
    page.Error = member.error().message;
  }
  page.Setup(user, server::Main.Config.View.Title);
  MarkPageForCaches(w, user);
  view::Render(w, "login", 200, page.ToValue());
  return true;
}

bool userLogout(std::string_view, router::ResponseWriter& w, router::Request& r, auth::User* user) {
  if (FromAnotherSite(r, server::Main.Config.Server)) {
    refuseAnotherSite(w, user, "");
    return true;
  }
  if (user != nullptr && user->Session) auth::Sessions().CloseSession(user->Session->ID);
  platform::http::Redirect(w, r, "/", 302);
  return true;
}

}  // namespace controllers
