#include "controllers/usercontroller.h"

#include "controllers/wikiauth.h"
#include "platform/http/cookie.h"
#include "platform/http/redirect.h"
#include "router/auth/session.h"
#include "server/server/server.h"
#include "view/renderer.h"
#include "viewmodel/userlogin.h"

namespace controllers {

router::Router UserController;

bool userLogin(std::string_view prefix, router::ResponseWriter& w, router::Request& r, auth::User* user) {
  if (r.method != "GET" && r.method != "POST") return false;
  if (r.path.size() > prefix.size()) return false;
  if (r.method == "GET" && user != nullptr) {
    platform::http::Redirect(w, r, "/", 302);
    return true;
  }

  viewmodel::UserLogin page;
  if (r.method == "POST") {
    std::string name(r.FormValue("username"));
    std::string password(r.FormValue("password"));
    auto wiki = std::make_shared<WikiAthenticator>();
    auto member = wiki->Login(name, password);
    if (member) {
      auto& store = auth::Sessions();
      auto session = store.OpenSession(*member);
      platform::http::SetCookie(w, {.name = auth::SessionCookieName,
                                    .value = session->ID,
                                    .path = "/",
                                    .expires = store.TimeOf(*session).wall + auth::SessionLifetime,
                                    .httpOnly = true});
      platform::http::Redirect(w, r, "/", 302);
      return true;
    }
    page.UserName = std::move(name);
    page.Error = member.error().message;
  }
  page.Setup(user, server::Main.Config.View.Title);
  view::Render(w, "login", 200, page.ToValue());
  return true;
}

bool userLogout(std::string_view, router::ResponseWriter& w, router::Request& r, auth::User* user) {
  if (user != nullptr && user->Session) auth::Sessions().CloseSession(user->Session->ID);
  platform::http::Redirect(w, r, "/", 302);
  return true;
}

}  // namespace controllers
