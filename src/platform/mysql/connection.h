// One client connection with its cache of prepared statements. Internal to
// the pool: a connection is used by one caller at a time. Every call that
// talks to the server goes through the non-blocking API (nonblocking.h);
// `deadline`, where given, ends a wait before the library's own timeout.
#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <mysql.h>

#include "platform/mysql/options.h"

namespace platform::mysql::detail {

// A failure of the client library: its error number and its message text.
struct Failure {
  unsigned code = 0;
  std::string message;
};

template <class T>
using Outcome = std::expected<T, Failure>;

// The client library's last error on the connection or the statement.
Failure FailureOf(MYSQL* handle);
Failure FailureOf(MYSQL_STMT* statement);

// 2006 and 2013: the connection is dead (server restarted, idle connection
// killed, network gone); it must be discarded.
bool ConnectionLost(unsigned code);

class Connection {
 public:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  static Outcome<std::unique_ptr<Connection>> Open(const Options& options, Deadline deadline);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The prepared statement for the text, prepared on first use and kept for
  // the life of the connection.
  Outcome<MYSQL_STMT*> Prepare(std::string_view sql, Deadline deadline);
  // The statement run with its bound arguments; the failure is the
  // statement's.
  Outcome<void> Execute(MYSQL_STMT* statement, Deadline deadline);
  // The next row of the statement's result into its bound buffers, as
  // mysql_stmt_fetch returns it.
  int Fetch(MYSQL_STMT* statement);
  // Reads and drops the rest of the statement's result; false when that
  // failed.
  bool FreeResult(MYSQL_STMT* statement);

  // Whether the server may still be at the other end. Looks at the socket
  // without sending anything: an idle connection has nothing to read, so a
  // readable socket means the server closed it or is telling us it did.
  bool LooksAlive() const;

  MYSQL* Handle() const { return handle_; }

 private:
  explicit Connection(MYSQL* handle) : handle_(handle) {}
  void closeStatement(MYSQL_STMT* statement);

  MYSQL* handle_;
  std::map<std::string, MYSQL_STMT*, std::less<>> statements_;
};

}  // namespace platform::mysql::detail
