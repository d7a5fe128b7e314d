// Request handling behind the socket: target parsing, form and cookie
// parsing and dispatch through a router shaped like the site's, on
// arbitrary bytes (target, headers and body split at NUL bytes).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "router/router.h"
#include "support/recording_writer.h"

namespace {

router::Router& siteShaped() {
  static router::Router* r = [] {
    auto* router = new router::Router;
    auto lister = [](std::string_view prefix, auto& w, auto& req, auth::User*) {
      if (req.method != "GET" || req.path.rfind('/') >= prefix.size()) return false;
      w.Write(req.path.substr(prefix.size()));
      return true;
    };
    router->Function("/user/login", [](auto, auto&, auto& req, auth::User*) { return !req.FormValue("username").empty(); });
    router->Function("/", lister);
    router->Function("/stories/", lister);
    router->Resource("/things", {}, {}, {}, {}, {});
    return router;
  }();
  return *r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto part = [&in]() {
    auto nul = in.find('\0');
    std::string_view piece = in.substr(0, nul);
    in = nul == std::string_view::npos ? std::string_view{} : in.substr(nul + 1);
    return piece;
  };
  platform::http::Request r;
  if (!r.SetTarget(part())) return 0;
  r.method = "POST";
  r.header.Add("Content-Type", "application/x-www-form-urlencoded");
  r.header.Add("Cookie", part());
  r.header.Add("X-Method", part());
  r.body = part();
  testing_support::RecordingWriter w;
  siteShaped().ServeHTTP(w, r);
  return 0;
}
