// A route: something that can take a request offered under its prefix.
#pragma once

#include <functional>
#include <string_view>

#include "platform/http/request.h"
#include "platform/http/response_writer.h"
#include "router/auth/user.h"

namespace router {

using platform::http::Request;
using platform::http::ResponseWriter;

// Returns true when handled. A handler that declines has written nothing,
// so that later routes (or the router's 404) can still answer.
using FunctionHandlerFunc =
    std::function<bool(std::string_view prefix, ResponseWriter& w, Request& r, auth::User* user)>;

class Route {
 public:
  virtual ~Route() = default;
  virtual bool Handle(std::string_view prefix, ResponseWriter& w, Request& r, auth::User* user) const = 0;
};

class FunctionHandler final : public Route {
 public:
  explicit FunctionHandler(FunctionHandlerFunc function) : function_(std::move(function)) {}
  bool Handle(std::string_view prefix, ResponseWriter& w, Request& r, auth::User* user) const override {
    return function_(prefix, w, r, user);
  }

 private:
  FunctionHandlerFunc function_;
};

}  // namespace router
