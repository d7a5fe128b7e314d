#include "router/auth/registry.h"

#include <vector>

namespace auth {

namespace {
std::vector<std::shared_ptr<const Authenticator>>& methods() {
  static std::vector<std::shared_ptr<const Authenticator>> list;
  return list;
}
}  // namespace

void Register(std::shared_ptr<const Authenticator> method) { methods().push_back(std::move(method)); }

std::shared_ptr<const Authenticator> FindAuthenticator(std::string_view id) {
  for (const auto& m : methods())
    if (m->ID() == id) return m;
  return nullptr;
}

platform::Result<std::optional<User>> FindUser(std::string_view fullID) {
  auto colon = fullID.find(':');
  if (colon == std::string_view::npos) return platform::Fail("auth: no method in user id");
  auto method = FindAuthenticator(fullID.substr(0, colon));
  if (!method) return platform::Fail("auth: auther not found");
  return method->Find(fullID.substr(colon + 1));
}

}  // namespace auth
