// Where and how the pool reaches its database.
#pragma once

#include <chrono>
#include <string>

namespace platform::mysql {

struct Options {
  std::string host = "127.0.0.1";
  unsigned port = 3306;
  // Passed to the client as separate values, so any character is allowed.
  std::string user;
  std::string password;
  std::string database;
  // Well under the server's default limit of 151 connections; callers wait
  // for a free connection rather than failing.
  unsigned maxConnections = 32;
  std::chrono::seconds connectTimeout{5};
  // Bounds on waiting for one network read or write, so that a server that
  // vanished from the network does not hold a caller for ever.
  std::chrono::seconds readTimeout{60};
  std::chrono::seconds writeTimeout{60};
};

}  // namespace platform::mysql
