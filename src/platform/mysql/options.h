// Where and how the pool reaches its database, and how long a statement may
// wait on it.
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
  // Well under the server's default limit of 151 connections.
  unsigned maxConnections = 32;
  // When all connections are busy, a statement waits this long for one, and
  // at most this many statements wait at once; beyond either it fails with
  // a message that says so. Each waiting statement holds its caller's
  // thread, so a stalled database holds at most maxConnections + maxWaiting.
  std::chrono::milliseconds acquireTimeout{2000};
  unsigned maxWaiting = 32;
  // Opening a connection, the server's greeting included.
  std::chrono::seconds connectTimeout{3};
  // Bounds on waiting for one network read or write, so that a server that
  // stalls or vanishes does not hold a caller for ever. The site's
  // statements answer in milliseconds.
  std::chrono::seconds readTimeout{5};
  std::chrono::seconds writeTimeout{5};
};

// What a pool holds at one moment, for monitoring.
struct PoolCounts {
  unsigned open = 0;     // connections open or being opened
  unsigned inUse = 0;    // of those, running a statement or holding rows
  unsigned waiting = 0;  // statements waiting for a connection
};

}  // namespace platform::mysql
