#include "viewmodel/base.h"

#include <fmt/format.h>

#include "platform/log/log.h"

namespace viewmodel {

std::string DescribeUser(const auth::User& u) {
  std::string data = "map[]";
  if (u.Data) {
    data = "map[";
    bool first = true;
    for (const auto& [k, v] : *u.Data) {
      if (!first) data += ' ';
      first = false;
      data += k + ":" + v;
    }
    data += "]";
  }
  return fmt::format("&{{ID:{} Level:{} Data:{} Session:{} method:{} loggedOut:{}}}", u.ID, u.Level, data,
                     static_cast<const void*>(u.Session.get()), static_cast<const void*>(&u.Method()), u.LoggedOut());
}

void Base::setupBase(const auth::User* user, std::string_view pageTitle, std::string_view siteTitle) {
  if (user != nullptr) {
    platform::log::Print(DescribeUser(*user));
    User.Name = user->ID;
    if (user->Data) {
      if (auto it = user->Data->find("role"); it != user->Data->end()) User.Role = it->second;
    }
    User.LoggedIn = true;
  }
  SiteTitle = siteTitle;
  ViewTitle = fmt::format("{} - {}", pageTitle, siteTitle);
}

void Base::AddTo(boost::json::object& page) const {
  boost::json::object user({{"Name", User.Name}, {"Role", User.Role}, {"LoggedIn", User.LoggedIn}}, page.storage());
  page["Base"] =
      boost::json::object({{"User", user}, {"ViewTitle", ViewTitle}, {"SiteTitle", SiteTitle}}, page.storage());
  page["User"] = std::move(user);
  page["ViewTitle"] = ViewTitle;
  page["SiteTitle"] = SiteTitle;
}

}  // namespace viewmodel
