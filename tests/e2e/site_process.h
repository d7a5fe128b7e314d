// Runs the real talewell binary in a temporary working directory of its own,
// with a configuration file, the site's templates and UI files copied there.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "support/db/test_db.h"

namespace e2e {

// The configuration file of a site on that database, listening on port,
// serving ui/ of its working directory and signing in at wikiURL.
std::string SiteConfig(const support::db::Server& db, const std::string& database, std::uint16_t port,
                       const std::string& wikiURL);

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

}  // namespace e2e
