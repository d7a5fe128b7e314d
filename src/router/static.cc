#include "router/static.h"

#include <sys/stat.h>

#include <algorithm>

#include "platform/http/file_server.h"
#include "platform/path/path.h"
#include "router/response/text.h"

namespace router {

bool Static::Handle(std::string_view prefix, ResponseWriter& w, Request& r, auth::User*) const {
  std::string_view rest = std::string_view(r.path).substr(prefix.size());
  if (rest.starts_with('/')) rest.remove_prefix(1);

  // Refused whether or not such a file exists, and before any lookup.
  if (rest.find("..") != std::string_view::npos) {
    response::Text(w, 403, "No .. in paths allowed");
    return true;
  }
  // A decoded %00 would cut the name short in the file system's eyes.
  if (rest.find('\0') != std::string_view::npos) return false;

  std::string file = platform::path::Join(path_, rest);
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  if (std::ranges::find(hidden_, platform::path::FileIDOf(st)) != hidden_.end()) return false;

  // Browsers may keep the files but must ask before each use: they change
  // with the templates, and a stale stylesheet or script would not fit the
  // pages. The answer is a small 304 while the file is unchanged.
  w.Header().Set("Cache-Control", "no-cache");
  platform::http::ServeFile(w, r, file, st, coded_);
  return true;
}

}  // namespace router
