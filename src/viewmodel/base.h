// What every page shows: who is signed in, and the page's title line.
#pragma once

#include <string>
#include <string_view>

#include <boost/json/object.hpp>

#include "router/auth/user.h"

namespace viewmodel {

struct UserView {
  std::string Name;
  std::string Role;
  bool LoggedIn = false;

  bool operator==(const UserView&) const = default;
};

struct Base {
  viewmodel::UserView User;
  std::string ViewTitle;
  std::string SiteTitle;  // the configured title alone, for the page's description

  // Fills the user part from the request's user (none for a visitor) and
  // the title line from the page title and the site's title.
  void setupBase(const auth::User* user, std::string_view pageTitle, std::string_view siteTitle);

  // Adds "Base" and, so that templates can name them directly, "User" and
  // "ViewTitle" to a page model's object.
  void AddTo(boost::json::object& page) const;

  bool operator==(const Base&) const = default;
};

// The user record as the log shows it: fields by name, the session and the
// login method as references only (never a session identifier).
std::string DescribeUser(const auth::User& user);

}  // namespace viewmodel
