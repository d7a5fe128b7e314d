// The settings record, filled once at start-up from a JSON file and only
// read afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/path/file_id.h"

namespace config {

struct View {
  std::string Title;
  // Lists of more pages than this are shown a page of this many at a
  // time: past it a phone takes too long to show one page.
  std::int64_t ListPage = 2000;
  // Where a page is read, with {id} where the page's id goes (as one
  // percent-encoded path segment); empty: pages are not linked.
  std::string PageURL{};
};

struct DB {
  std::string Username;
  std::string Password;
  std::string Database;
  // Optional; the defaults are the database server's standard address.
  std::string Host = "127.0.0.1";
  std::int64_t Port = 3306;
};

struct Server {
  std::string Host;
  std::int64_t Port = 0;
  std::string UI;
  // Lanes (threads that read, write and run handlers); 0: the default.
  std::int64_t Lanes = 0;
  // The site's public address, such as "https://archive.example.org": the
  // absolute links of feeds, the sitemap and canonical links, and whether
  // the session cookie is Secure. May be empty.
  std::string URL{};
  // The address of the reverse proxy whose X-Forwarded-Proto is believed,
  // such as "127.0.0.1"; empty: no proxy's word counts.
  std::string Proxy{};
  // Where /healthz and /metrics listen, such as "127.0.0.1:9464"; empty:
  // nowhere.
  std::string Admin{};
};

struct Wiki {
  std::string URL;
  std::string Username;
  std::string Password;
};

struct Test {
  bool Enabled = false;
  std::string Username;
  std::string Password;
};

struct Config {
  // Qualified because each member shares its type's name.
  config::View View;
  config::DB DB;
  config::Server Server;
  config::Wiki Wiki;
  config::Test Test;

  // The file the settings were loaded from, which no route may serve: it
  // holds the database password. Set by a successful Load.
  std::string LoadedPath;
  platform::path::FileID LoadedFile;

  // Reads the first of `paths` that can be opened and decodes the first
  // JSON value in it over the current settings. Paths that cannot be opened
  // are passed over; once one opens, no later path is tried. On an error the
  // record is left as it was.
  platform::Result<void> Load(std::span<const std::string> paths);
};

// The places searched for the configuration file, in order of preference.
// An empty directory adds nothing, leaving a path relative to the working
// directory.
std::vector<std::string> Places(std::string_view workingDir, std::string_view home);

}  // namespace config
