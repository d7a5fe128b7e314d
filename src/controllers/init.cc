#include "controllers/init.h"

#include <fmt/format.h>

#include "controllers/listcontroller.h"
#include "controllers/usercontroller.h"

namespace controllers {

void Init(Caches& caches) {
  ListController.Function("/", listIndex(caches));
  ListController.Function("/", listFiltered(caches, model::PageCategory{}));
  for (const auto& category : model::PageCategories)
    ListController.Function(fmt::format("/{}/", category.URLRoot()), listFiltered(caches, category));

  UserController.Function("/login", userLogin);
  UserController.Function("/logout", userLogout);
}

}  // namespace controllers
