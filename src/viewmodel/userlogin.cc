#include "viewmodel/userlogin.h"

#include <boost/json/object.hpp>

namespace viewmodel {

boost::json::value UserLogin::ToValue() const {
  boost::json::object page;
  Base.AddTo(page);
  page["Error"] = Error;
  page["UserName"] = UserName;
  page["Password"] = Password;
  return page;
}

}  // namespace viewmodel
