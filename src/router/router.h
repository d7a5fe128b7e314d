// The site's router: routes under path prefixes, offered each request in
// registration order until one handles it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/path/file_id.h"
#include "router/resource.h"
#include "router/route.h"

namespace platform::http {
class CompressedFiles;
class Server;
struct EncodingCaches;
}  // namespace platform::http

namespace router {

class RouteWriter;

class Router {
 public:
  void Function(std::string prefix, FunctionHandlerFunc function);
  // `hidden` files of the directory are never served (see Static); its
  // compressed bodies are kept in `coded`.
  void Static(std::string prefix, std::string directory, platform::http::CompressedFiles& coded,
              std::vector<platform::path::FileID> hidden = {});
  // Returns the new route so that the caller can set PrivateRead/PrivateWrite.
  router::Resource& Resource(std::string prefix, ResourceFunc list, ResourceFunc create, ResourceIDFunc get,
                             ResourceIDFunc update, ResourceIDFunc remove);
  void Route(std::string prefix, std::shared_ptr<const router::Route> route);
  // Adds every route of the other router under prefix + its own prefix, the
  // first "//" of the joined text made "/". The route objects are shared.
  // Mounting a router into itself ends the process with a log line.
  void Mount(std::string_view prefix, const Router& sub);

  // A header field that every response of this router carries, the 404
  // included; a route may still replace it.
  void DefaultHeader(std::string name, std::string value);

  void ServeHTTP(ResponseWriter& w, Request& r) const;

  // Hears of every request served, with the X-Route-Index of its response
  // ("" when no route matched), its status and how long serving it took
  // (writing excluded), for monitoring. Set before serving; none by default.
  using Observer = std::function<void(std::string_view route, int status, std::chrono::nanoseconds took)>;
  void Observe(Observer observer);

  // Serves HTTP on host:port until serving fails or is stopped; blocks.
  // Pages are coded and held with what `encoding` keeps. lanes: the
  // server's lanes, 0 for its default. `listening` is handed the server once
  // it listens, so that the caller can stop it.
  platform::Result<void> Listen(const std::string& host, std::int64_t port, platform::http::EncodingCaches& encoding,
                                unsigned lanes = 0,
                                const std::function<void(platform::http::Server&)>& listening = {}) const;

 private:
  struct Entry {
    std::shared_ptr<const router::Route> route;
    std::string prefix;
  };
  // In registration order. A route registered twice uses its last prefix at
  // both places (prefixes go by route identity).
  std::vector<Entry> routes_;
  std::vector<std::pair<std::string, std::string>> defaultHeaders_;
  platform::http::CleanRun cleanDefaults_;  // the same, made ready for every response
  Observer observer_;

  void serve(RouteWriter& w, Request& r) const;
};

}  // namespace router
