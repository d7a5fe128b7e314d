#pragma once

#include "controllers/caches.h"

namespace controllers {

// Registers the page-list routes on ListController, then the user routes
// on UserController. The lists keep what they keep in `caches`, which
// outlives the routes.
void Init(Caches& caches);

}  // namespace controllers
