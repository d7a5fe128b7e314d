// A route for one collection: the method, and whether an identifier follows
// the prefix, pick list, create, get, update or delete.
#pragma once

#include <functional>
#include <string_view>

#include "router/route.h"

namespace router {

using ResourceFunc = std::function<void(ResponseWriter& w, Request& r, auth::User* user)>;
using ResourceIDFunc = std::function<void(ResponseWriter& w, Request& r, std::string_view id, auth::User* user)>;

class Resource final : public Route {
 public:
  Resource(ResourceFunc list, ResourceFunc create, ResourceIDFunc get, ResourceIDFunc update, ResourceIDFunc remove)
      : list_(std::move(list)),
        create_(std::move(create)),
        get_(std::move(get)),
        update_(std::move(update)),
        delete_(std::move(remove)) {}

  // Always handled: a resource never passes a request on.
  bool Handle(std::string_view prefix, ResponseWriter& w, Request& r, auth::User* user) const override;

  bool PrivateRead = false;   // reading needs a signed-in user
  bool PrivateWrite = false;  // creating, changing and removing need one

 private:
  ResourceFunc list_, create_;
  ResourceIDFunc get_, update_, delete_;
};

}  // namespace router
