// A route that serves the files of one directory. It declines whatever does
// not name an existing file, so later routes or the 404 take over.
#pragma once

#include <string>

#include "router/route.h"

namespace router {

class Static final : public Route {
 public:
  explicit Static(std::string directory) : path_(std::move(directory)) {}
  bool Handle(std::string_view prefix, ResponseWriter& w, Request& r, auth::User* user) const override;

 private:
  std::string path_;  // relative paths resolve against the working directory
};

}  // namespace router
