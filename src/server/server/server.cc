#include "server/server/server.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/log/log.h"
#include "platform/path/file_id.h"
#include "platform/path/path.h"
#include "server/config/addresses.h"
#include "server/server/process.h"
#include "server/server/stop.h"

namespace server {

Server Main;

namespace {

// More lanes than this is a typing error, not a machine.
constexpr std::int64_t kMaxLanes = 1024;
// The most headers one page of a list may hold: about 4.5 MB of HTML, well
// within what a page kept for its readers may hold (16 MiB, in
// controllers/cache_budgets.h) and what a response may queue (32 MiB), and
// about what a phone loads in 3 s.
constexpr std::int64_t kMaxListPage = 10000;

// Whether the folder `dir` holds `file`, directly or in a folder below.
bool holds(const std::string& dir, const std::string& file) {
  auto folder = platform::path::FileIDOf(dir);
  std::error_code ec;
  std::filesystem::path at = std::filesystem::canonical(file, ec);
  if (!folder || ec) return false;
  while (at.has_relative_path()) {
    at = at.parent_path();
    if (platform::path::FileIDOf(at.string()) == folder) return true;
  }
  return false;
}

}  // namespace

void Init() {
  const char* home = std::getenv("HOME");
  auto places = config::Places(platform::path::WorkingDirectory(), home ? home : "");
  if (auto loaded = Main.Config.Load(places); !loaded) platform::log::Fatal("server.init: " + loaded.error().message);
  for (auto checked : {config::CheckSiteURL(Main.Config.Server.URL), config::CheckPageURL(Main.Config.View.PageURL)})
    if (!checked) platform::log::Fatal("server.init: " + checked.error().message);
  // Links are made by appending "/" and a path.
  while (Main.Config.Server.URL.ends_with('/')) Main.Config.Server.URL.pop_back();
  // The static route refuses the file whatever the setting; this only tells
  // the operator that the setting is unwise.
  const std::string& ui = Main.Config.Server.UI;
  if (!ui.empty() && holds(ui, Main.Config.LoadedPath))
    platform::log::Printf("The UI directory \"{}\" (server.ui) holds the configuration file {}; it is never served", ui,
                          Main.Config.LoadedPath);

  // User, password and database go to the client as separate values, so
  // that no character in them can change what the others mean.
  const config::DB& db = Main.Config.DB;
  if (db.Port < 0 || db.Port > 65535) platform::log::Fatalf("server.init: db port {} is out of range", db.Port);
  platform::mysql::Options options;
  options.host = db.Host;
  options.port = static_cast<unsigned>(db.Port);
  options.user = db.Username;
  options.password = db.Password;
  options.database = db.Database;
  Main.DB = std::make_unique<platform::mysql::Pool>(std::move(options));
}

void Server::Start(platform::http::EncodingCaches& encoding, platform::http::Server* admin) {
  static StopOnSignal stopper;  // before any thread starts, so that all inherit its mask
  TuneProcess();
  std::thread adminThread;
  if (admin) {
    stopper.Stop(*admin);
    adminThread = std::thread([admin] {
      if (auto served = admin->Serve(); !served)
        platform::log::Fatal("Admin listener failed: " + served.error().message);
    });
  }
  platform::log::Printf("Running: http://{}:{}", Config.Server.Host, Config.Server.Port);
  if (Config.View.ListPage < 1 || Config.View.ListPage > kMaxListPage)
    platform::log::Fatalf("server.start: view.listPage {} is outside 1..{}", Config.View.ListPage, kMaxListPage);
  if (Config.Server.Lanes < 0 || Config.Server.Lanes > kMaxLanes)
    platform::log::Fatalf("server.start: server.lanes {} is outside 0..{}", Config.Server.Lanes, kMaxLanes);
  if (auto served =
          Router.Listen(Config.Server.Host, Config.Server.Port, encoding, static_cast<unsigned>(Config.Server.Lanes),
                        [](platform::http::Server& site) { stopper.Drain(site); });
      !served)
    platform::log::Fatal("Failed to init listen: " + served.error().message);
  if (auto outcome = stopper.Outcome()) platform::log::Print(*outcome);
  if (adminThread.joinable()) adminThread.join();
}

}  // namespace server
