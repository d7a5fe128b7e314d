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
  // When all connections are busy, a statement waits in line this long for
  // one, then fails with a message that says so. Waiting holds no thread:
  // inside a task it suspends.
  std::chrono::milliseconds acquireTimeout{2000};
  // Opening a connection, the server's greeting included.
  std::chrono::seconds connectTimeout{3};
  // Bounds on waiting for one network read or write, so that a server that
  // stalls or vanishes does not hold a caller for ever. readTimeout also
  // bounds a statement as a whole: its answer must come within readTimeout
  // of the call, and the wait for a connection, the opening of one and the
  // second sending after a dead connection all count against it.
  //
  // Why 9 s: a response must be written within 10 s of its request's
  // headers. The site's statements answer in milliseconds; one that waits
  // longer waits on a lock (an import holding a table). 9 s lets it wait out
  // such a lock, and a statement on a silent server fails at 9 s at the
  // latest (2 s for a connection + 3 s to open one + the rest of the 9 s for
  // the answer), which leaves 1 s to write the error page. Rows read after
  // the answer wait at most readTimeout for each read. Writes to the server
  // only wait when it has stopped reading, and are bounded the same way.
  std::chrono::seconds readTimeout{9};
  std::chrono::seconds writeTimeout{9};
};

// What a pool holds at one moment, for monitoring.
struct PoolCounts {
  unsigned open = 0;     // connections open or being opened
  unsigned inUse = 0;    // of those, running a statement or holding rows
  unsigned waiting = 0;  // statements waiting for a connection
};

}  // namespace platform::mysql
