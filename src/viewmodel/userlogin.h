// The model of the sign-in view ("login").
#pragma once

#include <string>

#include <boost/json/value.hpp>

#include "viewmodel/base.h"

namespace viewmodel {

struct UserLogin {
  viewmodel::Base Base;
  std::string Error;     // the message of a failed sign-in
  std::string UserName;  // the submitted user name, shown again after a failure
  std::string Password;  // never filled: a password is never sent back

  void Setup(const auth::User* user, std::string_view siteTitle) { Base.setupBase(user, "Login", siteTitle); }
  boost::json::value ToValue() const;
};

}  // namespace viewmodel
