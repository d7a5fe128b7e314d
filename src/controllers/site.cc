#include "controllers/site.h"

#include "controllers/api.h"
#include "controllers/crawlers.h"
#include "controllers/feeds.h"
#include "controllers/listcontroller.h"
#include "controllers/tag_index.h"
#include "controllers/usercontroller.h"
#include "platform/log/log.h"

namespace controllers {

void MountSite(router::Router& site, const std::string& ui, Caches& caches,
               std::vector<platform::path::FileID> hidden) {
  // What a public site sends with everything: no guessing of content types,
  // no full addresses to other sites, and pages that load only their own
  // scripts, styles and images, ask only this site for data (the filter of
  // a long list reads the API) and cannot be framed. The templates have no
  // inline script or style.
  site.DefaultHeader("X-Content-Type-Options", "nosniff");
  site.DefaultHeader("Referrer-Policy", "same-origin");
  site.DefaultHeader("Content-Security-Policy",
                     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                     "connect-src 'self'; form-action 'self'; frame-ancestors 'none'; object-src 'none'; "
                     "base-uri 'none'");
  site.Mount("/user", UserController);
  site.Mount("/", ListController);
  if (ui.empty()) {
    // Serving the working directory would hand out the configuration file
    // (database password included) and the templates; serve nothing.
    platform::log::Print("No UI directory is configured (server.ui); nothing is served under /ui/");
    site.Function("/ui/", [](auto, auto&, auto&, auto*) { return false; });
  } else {
    site.Static("/ui/", ui, caches.Files, std::move(hidden));
  }
  // Reads for the community's tools and feed readers, after the twelve site
  // routes so that their indices keep their meaning.
  site.Function("/api/", apiLists);
  site.Function("/feeds/", feedLists);
  // Beyond the paths the routes above answer: /tags/ and /tags/{hook} are
  // declined by all of them (a "/" follows the first segment).
  site.Function("/tags/", tagIndex);
  site.Function("/tags/", listFiltered(caches, model::PageCategory{}));
  // The tag list across categories leaves these two names to them.
  site.Function("/robots.txt", robotsText);
  site.Function("/sitemap.xml", sitemap);
}

}  // namespace controllers
