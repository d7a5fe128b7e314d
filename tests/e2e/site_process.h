// Runs the real talewell binary in a temporary working directory of its own,
// with a configuration file, the site's templates and UI files copied there.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/db/test_db.h"
#include "support/http/http_client.h"

namespace e2e {

// The configuration file of a site on that database, listening on port,
// serving ui/ of its working directory and signing in at wikiURL.
std::string SiteConfig(const support::db::Server& db, const std::string& database, std::uint16_t port,
                       const std::string& wikiURL);

// Whether something accepts connections on the loopback port.
bool Accepts(std::uint16_t port);

struct SiteOptions {
  // The configuration file's text; "" writes no talewell.json at all.
  std::string config;
  bool copyTemplates = true;
  bool copyUI = true;
};

class SiteProcess {
 public:
  // Lays out the working directory; Start runs the binary in it.
  explicit SiteProcess(SiteOptions options);
  ~SiteProcess();
  SiteProcess(const SiteProcess&) = delete;
  SiteProcess& operator=(const SiteProcess&) = delete;

  // Starts the binary and waits until it accepts connections on `port`.
  // Returns false when it exited (or did not listen) within the timeout.
  bool Start(std::uint16_t port, std::chrono::seconds timeout = std::chrono::seconds(15));
  // Starts the binary and waits for it to exit; returns its exit status.
  int RunToExit(std::chrono::seconds timeout = std::chrono::seconds(15));

  // Sends the running process a signal; waits up to `timeout` for it to
  // exit and returns its status (128 + the signal when one ended it).
  void Signal(int signal);
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);

  std::string Log() const;  // what the process wrote on standard error
  const std::filesystem::path& Dir() const { return dir_; }

  static std::string SourceDir();  // the repository, for templates and UI files
  static std::uint16_t FreePort();

 private:
  void spawn();
  std::optional<int> waitExit(std::chrono::milliseconds timeout);

  SiteOptions options_;
  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

// A suite's own site on a fresh database of the test server the environment
// names, started once for all its tests. Suite is the fixture deriving from
// it, so that every suite keeps a site of its own.
template <class Suite>
class SiteSuite : public testing::Test {
 protected:
  // Puts rows into the database and starts the site, signing in at wikiURL,
  // once addFiles has added what it needs to the site's working directory.
  static void StartSite(std::string_view rows, const std::string& wikiURL,
                        const std::function<void(const std::filesystem::path&)>& addFiles = {}) {
    auto server = support::db::ServerFromEnvironment();
    ASSERT_TRUE(server) << server.error().message;
    auto db = support::db::Database::Create(*server);
    ASSERT_TRUE(db) << db.error().message;
    database = db->release();
    ASSERT_TRUE(database->Run(rows));
    port = SiteProcess::FreePort();
    site = new SiteProcess(SiteOptions{
        .config = SiteConfig(*server, database->Name(), port, wikiURL), .copyTemplates = true, .copyUI = true});
    if (addFiles) addFiles(site->Dir());
    ASSERT_TRUE(site->Start(port)) << site->Log();
  }
  // The site stops before its database goes.
  static void StopSite() {
    delete site;
    site = nullptr;
    delete database;
    database = nullptr;
  }

  static support::http::Response get(const std::string& target, support::http::Fields headers = {},
                                     std::string method = "GET") {
    auto r = support::http::Fetch(
        port,
        support::http::ClientRequest{
            .method = std::move(method), .target = target, .headers = std::move(headers), .body = {}, .version = 11});
    EXPECT_TRUE(r) << target << ": " << (r ? "" : r.error().message);
    return r ? *r : support::http::Response{};
  }

  static inline support::db::Database* database = nullptr;
  static inline SiteProcess* site = nullptr;
  static inline std::uint16_t port = 0;
};

}  // namespace e2e
