// One client connection with its cache of prepared statements. Internal to
// the pool: a connection is used by one caller at a time.
#pragma once

#include <expected>
#include <map>
#include <memory>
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
  static Outcome<std::unique_ptr<Connection>> Open(const Options& options);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The prepared statement for the text, prepared on first use and kept for
  // the life of the connection.
  Outcome<MYSQL_STMT*> Prepare(std::string_view sql);

  // Whether the server may still be at the other end. Looks at the socket
  // without sending anything: an idle connection has nothing to read, so a
  // readable socket means the server closed it or is telling us it did.
  bool LooksAlive() const;

  MYSQL* Handle() const { return handle_; }

 private:
  explicit Connection(MYSQL* handle) : handle_(handle) {}

  MYSQL* handle_;
  std::map<std::string, MYSQL_STMT*, std::less<>> statements_;
};

}  // namespace platform::mysql::detail
