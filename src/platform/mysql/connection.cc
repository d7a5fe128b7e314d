#include "platform/mysql/connection.h"

#include <poll.h>

#include <errmsg.h>

#include "platform/mysql/init.h"
#include "platform/wait/wait.h"

namespace platform::mysql::detail {
namespace {

// Bounds the server-side statements a connection keeps: the site uses a
// handful of fixed texts, so this is only reached by unusual callers.
constexpr std::size_t kMaxStatements = 128;

}  // namespace

Failure FailureOf(MYSQL* handle) {
  return Failure{mysql_errno(handle), mysql_error(handle)};
}

Failure FailureOf(MYSQL_STMT* statement) {
  return Failure{mysql_stmt_errno(statement), mysql_stmt_error(statement)};
}

bool ConnectionLost(unsigned code) {
  return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST;
}

Outcome<std::unique_ptr<Connection>> Connection::Open(const Options& options) {
  Init();
  MYSQL* handle = mysql_init(nullptr);
  if (handle == nullptr) {
    return std::unexpected(Failure{CR_OUT_OF_MEMORY, "mysql: cannot create a client handle"});
  }
  unsigned connect = static_cast<unsigned>(options.connectTimeout.count());
  unsigned read = static_cast<unsigned>(options.readTimeout.count());
  unsigned write = static_cast<unsigned>(options.writeTimeout.count());
  // utf8mb4, not utf8: the client's "utf8" is the three-byte form that
  // cannot carry emoji. Reconnecting stays off: a silent reconnect would
  // invalidate the prepared statements; the pool replaces dead connections.
  my_bool reconnect = 0;
  mysql_options(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_options(handle, MYSQL_OPT_CONNECT_TIMEOUT, &connect);
  mysql_options(handle, MYSQL_OPT_READ_TIMEOUT, &read);
  mysql_options(handle, MYSQL_OPT_WRITE_TIMEOUT, &write);
  mysql_options(handle, MYSQL_OPT_RECONNECT, &reconnect);
  // Date-and-time columns carry no zone and are read as UTC; this makes
  // TIMESTAMP columns agree with that reading.
  mysql_options(handle, MYSQL_INIT_COMMAND, "SET time_zone='+00:00'");
  WillWait();
  if (mysql_real_connect(handle, options.host.c_str(), options.user.c_str(),
                         options.password.c_str(), options.database.c_str(), options.port,
                         nullptr, 0) == nullptr) {
    Failure failure = FailureOf(handle);
    mysql_close(handle);
    return std::unexpected(std::move(failure));
  }
  return std::unique_ptr<Connection>(new Connection(handle));
}

Connection::~Connection() {
  for (auto& [sql, statement] : statements_) mysql_stmt_close(statement);
  mysql_close(handle_);
}

Outcome<MYSQL_STMT*> Connection::Prepare(std::string_view sql) {
  if (auto found = statements_.find(sql); found != statements_.end()) return found->second;
  if (statements_.size() >= kMaxStatements) {
    for (auto& [text, statement] : statements_) mysql_stmt_close(statement);
    statements_.clear();
  }
  MYSQL_STMT* statement = mysql_stmt_init(handle_);
  if (statement == nullptr) return std::unexpected(FailureOf(handle_));
  if (mysql_stmt_prepare(statement, sql.data(), sql.size()) != 0) {
    Failure failure = FailureOf(statement);
    mysql_stmt_close(statement);
    return std::unexpected(std::move(failure));
  }
  statements_.emplace(std::string(sql), statement);
  return statement;
}

bool Connection::LooksAlive() const {
  pollfd socket{.fd = mysql_get_socket(handle_), .events = POLLIN, .revents = 0};
  return socket.fd >= 0 && poll(&socket, 1, 0) == 0;
}

}  // namespace platform::mysql::detail
