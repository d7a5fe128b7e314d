#include "controllers/init.h"

#include <fmt/format.h>

#include "controllers/listcontroller.h"
#include "controllers/usercontroller.h"

namespace controllers {

void Init() {
  ListController.Function("/", listIndex);
  ListController.Function("/", listFiltered(model::PageCategory{}));
  for (const auto& category : model::PageCategories)
    ListController.Function(fmt::format("/{}/", category.URLRoot()), listFiltered(category));

  UserController.Function("/login", userLogin);
  UserController.Function("/logout", userLogout);
}

}  // namespace controllers
