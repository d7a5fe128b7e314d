// The entry point: start-up in its fixed order, then the site's route table.
//
//  0 /user/login   1 /user/logout   2 / (index)   3 / (tag across categories)
//  4 /ooc/  5 /info/  6 /news/  7 /items/  8 /documents/  9 /background/
// 10 /stories/    11 /ui/ (static files)
// 12 /api/ (the lists as JSON)   13 /feeds/ (the lists as Atom feeds)
#include <memory>

#include "controllers/api.h"
#include "controllers/feeds.h"
#include "controllers/init.h"
#include "controllers/listcontroller.h"
#include "controllers/usercontroller.h"
#include "controllers/wikiauth.h"
#include "platform/log/log.h"
#include "platform/mysql/init.h"
#include "router/auth/registry.h"
#include "router/auth/session.h"
#include "server/server/server.h"
#include "view/renderer.h"

namespace {

void startUp() {
  auth::Sessions();  // the session store and the time of its last clean-up
  platform::mysql::Init();
  server::Init();      // configuration, then the database handle
  view::Init();        // reads and parses every view's templates
  controllers::Init(); // list routes, then user routes
}

void buildRoutes() {
  auth::Register(std::make_shared<controllers::WikiAthenticator>());
  auto& main = server::Main.Router;
  main.Mount("/user", controllers::UserController);
  main.Mount("/", controllers::ListController);

  const std::string& ui = server::Main.Config.Server.UI;
  if (ui.empty()) {
    // Serving the working directory would hand out the configuration file
    // (database password included) and the templates; serve nothing.
    platform::log::Print("No UI directory is configured (server.ui); nothing is served under /ui/");
    main.Function("/ui/", [](auto, auto&, auto&, auto*) { return false; });
  } else {
    main.Static("/ui/", ui, {server::Main.Config.LoadedFile});  // never the configuration file
  }

  // Reads for the community's tools and feed readers, after the twelve site
  // routes so that their indices keep their meaning.
  main.Function("/api/", controllers::apiLists);
  main.Function("/feeds/", controllers::feedLists);
}

}  // namespace

int main() {
  startUp();
  buildRoutes();
  server::Main.Start();
}
