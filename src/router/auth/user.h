// The user of a request, and the login methods that make users.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace auth {

struct Session;
class Authenticator;

using UserData = std::map<std::string, std::string>;

class User {
 public:
  std::string ID;
  std::string Level;
  std::optional<UserData> Data;
  std::shared_ptr<auth::Session> Session;  // set once a session is attached

  // The login method's ID, ":", and the user's ID: "wiki:alice".
  std::string FullID() const;
  void Logout() { loggedOut_ = true; }
  bool LoggedOut() const { return loggedOut_; }
  const Authenticator& Method() const { return *method_; }

 private:
  friend User NewUser(std::shared_ptr<const Authenticator>, std::string, std::string, std::optional<UserData>);
  std::shared_ptr<const Authenticator> method_;
  bool loggedOut_ = false;
};

User NewUser(std::shared_ptr<const Authenticator> method, std::string id, std::string level,
             std::optional<UserData> data);

// A login method. Implementations are stateless and safe to call from many
// request threads at once.
class Authenticator : public std::enable_shared_from_this<Authenticator> {
 public:
  virtual ~Authenticator() = default;
  // Rebuilds the user with this ID; none when there is no such user or it
  // cannot be read.
  virtual std::optional<User> Find(std::string_view id) const = 0;
  virtual std::string ID() const = 0;
  virtual platform::Result<User> Login(std::string_view name, std::string_view password) const = 0;
  virtual std::string Name() const = 0;
  virtual platform::Result<User> Register(std::string_view name, std::string_view password,
                                          const UserData& data) const = 0;
};

}  // namespace auth
