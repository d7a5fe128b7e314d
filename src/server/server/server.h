// The process-wide server record: the settings, the database handle and the
// site's main router. Filled during start-up, only read while serving.
#pragma once

#include <memory>

#include "platform/http/encoding_writer.h"
#include "platform/http/server.h"
#include "platform/mysql/pool.h"
#include "router/router.h"
#include "server/config/config.h"

namespace server {

struct Server {
  std::unique_ptr<platform::mysql::Pool> DB;  // never replaced once opened
  router::Router Router;
  config::Config Config;

  // Logs the "Running: " line and serves until a stop signal, coding and
  // holding pages with what `encoding` keeps; a failure to listen is fatal.
  // `admin`, when given, listens already: it serves beside the site and
  // stops with it.
  void Start(platform::http::EncodingCaches& encoding, platform::http::Server* admin = nullptr);
};

extern Server Main;

// Loads the configuration from its four places and opens the database
// handle (without contacting the server). Failures are fatal.
void Init();

}  // namespace server
