// The process-wide, ordered registry of login methods. Filled at start-up,
// then only read, so lookups take no lock.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/error.h"
#include "router/auth/user.h"

namespace auth {

void Register(std::shared_ptr<const Authenticator> method);

// The first registered method whose ID equals the text byte for byte.
std::shared_ptr<const Authenticator> FindAuthenticator(std::string_view id);

// Splits "method:user" at the first ":" and asks that method. An unknown
// method is the error "auth: auther not found"; a method that finds no user
// gives none without an error.
platform::Result<std::optional<User>> FindUser(std::string_view fullID);

}  // namespace auth
