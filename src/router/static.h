// A route that serves the files of one directory. It declines whatever does
// not name an existing file, so later routes or the 404 take over.
#pragma once

#include <string>
#include <vector>

#include "platform/http/compressed_files.h"
#include "platform/path/file_id.h"
#include "router/route.h"

namespace router {

class Static final : public Route {
 public:
  // `hidden` files are never served, however they are reached (a symbolic
  // or hard link, a folder that holds them): they are declined like a
  // missing file. Compressed bodies are kept in `coded`.
  Static(std::string directory, platform::http::CompressedFiles& coded, std::vector<platform::path::FileID> hidden = {})
      : path_(std::move(directory)), coded_(coded), hidden_(std::move(hidden)) {}
  bool Handle(std::string_view prefix, ResponseWriter& w, Request& r, auth::User* user) const override;

 private:
  std::string path_;  // relative paths resolve against the working directory
  platform::http::CompressedFiles& coded_;
  std::vector<platform::path::FileID> hidden_;
};

}  // namespace router
