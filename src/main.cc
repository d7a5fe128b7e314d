// The entry point: start-up in its fixed order, then the site's route table
// (controllers/site.h) on the main router.
#include <memory>

#include "admin/admin.h"
#include "controllers/caches.h"
#include "controllers/init.h"
#include "controllers/site.h"
#include "controllers/wikiauth.h"
#include "platform/mysql/init.h"
#include "router/auth/registry.h"
#include "router/auth/session.h"
#include "server/server/db_check.h"
#include "server/server/server.h"
#include "view/renderer.h"

namespace {

void startUp(controllers::Caches& caches) {
  auth::Sessions();  // the session store and the time of its last clean-up
  platform::mysql::Init();
  server::Init();             // configuration, then the database handle
  view::Init();               // reads and parses every view's templates
  controllers::Init(caches);  // list routes, then user routes
}

}  // namespace

int main() {
  // What the site keeps between requests, within the budgets of
  // controllers/cache_budgets.h; it outlives the server and its routes.
  controllers::Caches caches;
  startUp(caches);
  auth::Register(std::make_shared<controllers::WikiAthenticator>());
  controllers::MountSite(server::Main.Router, server::Main.Config.Server.UI, caches,
                         {server::Main.Config.LoadedFile});  // never the configuration file
  server::CheckDatabase(*server::Main.DB, server::Main.Config.DB);
  auto watch = admin::Admin::Open(server::Main.Config.Server.Admin, server::Main.Router, *server::Main.DB, caches);
  server::Main.Start(caches.Encoding, watch ? &watch->Server() : nullptr);
}
