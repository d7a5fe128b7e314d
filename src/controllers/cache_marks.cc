#include "controllers/cache_marks.h"

namespace controllers {

void MarkPageForCaches(router::ResponseWriter& w, const auth::User* user) {
  w.Header().Add("Vary", "Cookie");
  if (user != nullptr) w.Header().Set("Cache-Control", "private");
}

}  // namespace controllers
