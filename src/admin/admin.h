// The admin listener (server.admin): /healthz and /metrics on an address of
// their own, apart from the site's routes, so that they can be kept off the
// public network. A second instance of the site's HTTP server.
#pragma once

#include <memory>
#include <string_view>

#include "admin/requests.h"
#include "controllers/caches.h"
#include "platform/http/server.h"
#include "platform/metrics/histogram.h"
#include "platform/metrics/registry.h"
#include "platform/mysql/pool.h"
#include "router/router.h"

namespace admin {

class Admin {
 public:
  // Null when `address` is empty. Otherwise counts the requests of `site`
  // through its observer and listens on `address` ("127.0.0.1:9464",
  // "[::1]:9464"); an address that does not parse or cannot be bound ends
  // the process with a log line. Serving begins with Server().Serve().
  // The figures of the caches are read from `caches`, which outlives it.
  static std::unique_ptr<Admin> Open(std::string_view address, router::Router& site, platform::mysql::Pool& db,
                                     const controllers::Caches& caches);

  platform::http::Server& Server() { return *server_; }

  // /healthz: 200 when a statement runs, 503 with the reason otherwise.
  // /metrics: every figure in the Prometheus text format.
  void ServeHTTP(platform::http::ResponseWriter& w, platform::http::Request& r);

 private:
  Admin(platform::mysql::Pool& db, const controllers::Caches& caches);
  void addFigures();

  platform::mysql::Pool& db_;
  const controllers::Caches& caches_;
  RequestCounts requests_;
  platform::metrics::Histogram latency_;
  platform::metrics::Registry registry_;
  std::unique_ptr<platform::http::Server> server_;
};

}  // namespace admin
