#include "router/resource.h"

#include <string>

#include "router/response/text.h"

namespace router {

bool Resource::Handle(std::string_view prefix, ResponseWriter& w, Request& r, auth::User* user) const {
  std::string_view id = std::string_view(r.path).substr(prefix.size());
  if (id.starts_with('/')) id.remove_prefix(1);
  if (id.find('/') != std::string_view::npos) {
    response::Text(w, 400, "Invalid ID: " + std::string(id));
    return true;
  }

  const std::string& m = r.method;
  bool write = m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE";
  if (m != "GET" && !write) return true;  // the server completes an empty 200
  if ((write ? PrivateWrite : PrivateRead) && user == nullptr) {
    response::Text(w, 401, "Not logged in");
    return true;
  }

  if (m == "GET") {
    id.empty() ? list_(w, r, user) : get_(w, r, id, user);
  } else if (m == "POST") {
    if (!id.empty()) {
      response::Text(w, 400, "ID not allowed in POST");
    } else {
      create_(w, r, user);
    }
  } else if (m == "DELETE") {
    delete_(w, r, id, user);
  } else {
    update_(w, r, id, user);
  }
  return true;
}

}  // namespace router
