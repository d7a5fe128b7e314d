#include "router/auth/user.h"

namespace auth {

std::string User::FullID() const { return method_->ID() + ":" + ID; }

User NewUser(std::shared_ptr<const Authenticator> method, std::string id, std::string level,
             std::optional<UserData> data) {
  User u;
  u.ID = std::move(id);
  u.Level = std::move(level);
  u.Data = std::move(data);
  u.method_ = std::move(method);
  return u;
}

}  // namespace auth
