#include "controllers/site.h"

#include "controllers/listcontroller.h"
#include "controllers/usercontroller.h"
#include "platform/log/log.h"

namespace controllers {

void MountSite(router::Router& site, const std::string& ui) {
  site.Mount("/user", UserController);
  site.Mount("/", ListController);
  if (ui.empty()) {
    // Serving the working directory would hand out the configuration file
    // (database password included) and the templates; serve nothing.
    platform::log::Print("No UI directory is configured (server.ui); nothing is served under /ui/");
    site.Function("/ui/", [](auto, auto&, auto&, auto*) { return false; });
  } else {
    site.Static("/ui/", ui);
  }
}

}  // namespace controllers
