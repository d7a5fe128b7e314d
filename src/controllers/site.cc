#include "controllers/site.h"

#include "controllers/api.h"
#include "controllers/crawlers.h"
#include "controllers/feeds.h"
#include "controllers/listcontroller.h"
#include "controllers/tag_index.h"
#include "controllers/usercontroller.h"
#include "platform/log/log.h"

namespace controllers {

void MountSite(router::Router& site, const std::string& ui,
               std::vector<platform::path::FileID> hidden) {
  site.Mount("/user", UserController);
  site.Mount("/", ListController);
  if (ui.empty()) {
    // Serving the working directory would hand out the configuration file
    // (database password included) and the templates; serve nothing.
    platform::log::Print("No UI directory is configured (server.ui); nothing is served under /ui/");
    site.Function("/ui/", [](auto, auto&, auto&, auto*) { return false; });
  } else {
    site.Static("/ui/", ui, std::move(hidden));
  }
  // Reads for the community's tools and feed readers, after the twelve site
  // routes so that their indices keep their meaning.
  site.Function("/api/", apiLists);
  site.Function("/feeds/", feedLists);
  // Beyond the paths the routes above answer: /tags/ and /tags/{hook} are
  // declined by all of them (a "/" follows the first segment).
  site.Function("/tags/", tagIndex);
  site.Function("/tags/", listFiltered(model::PageCategory{}));
  // The tag list across categories leaves these two names to them.
  site.Function("/robots.txt", robotsText);
  site.Function("/sitemap.xml", sitemap);
}

}  // namespace controllers
