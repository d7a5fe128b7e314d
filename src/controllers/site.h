// The site's route table, in the order requests are offered to it (the
// index is the X-Route-Index header):
//
//  0 /user/login   1 /user/logout   2 / (index)   3 / (tag across categories)
//  4 /ooc/  5 /info/  6 /news/  7 /items/  8 /documents/  9 /background/
// 10 /stories/    11 /ui/ (static files)
// 12 /api/ (the lists as JSON)   13 /feeds/ (the lists as Atom feeds)
// 14 /tags/ (the tag index)   15 /tags/{hook} (a tag across categories)
// 16 /robots.txt   17 /sitemap.xml
#pragma once

#include <string>
#include <vector>

#include "controllers/caches.h"
#include "platform/path/file_id.h"
#include "router/router.h"

namespace controllers {

// Mounts the user and list routes (Init must have filled them) on `site`,
// then static files from the folder `ui` under /ui/, never serving the
// `hidden` files, then the read API and the feeds. An empty `ui` keeps the
// /ui/ route but serves nothing from it. The routes keep what they keep in
// `caches`, which outlives them.
void MountSite(router::Router& site, const std::string& ui, Caches& caches,
               std::vector<platform::path::FileID> hidden = {});

}  // namespace controllers
