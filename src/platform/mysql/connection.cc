#include "platform/mysql/connection.h"

#include <poll.h>

#include <errmsg.h>

#include "platform/mysql/init.h"
#include "platform/mysql/nonblocking.h"

namespace platform::mysql::detail {
namespace {

// Bounds the server-side statements a connection keeps: the site uses a
// handful of fixed texts, so this is only reached by unusual callers.
constexpr std::size_t kMaxStatements = 128;

}  // namespace

Failure FailureOf(MYSQL* handle) { return Failure{mysql_errno(handle), mysql_error(handle)}; }

Failure FailureOf(MYSQL_STMT* statement) { return Failure{mysql_stmt_errno(statement), mysql_stmt_error(statement)}; }

bool ConnectionLost(unsigned code) { return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST; }

Outcome<std::unique_ptr<Connection>> Connection::Open(const Options& options, Deadline deadline) {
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
  // With the library's default stack for its own waits. The three timeouts
  // above still hold: the library hands each to WaitForLibrary as the bound
  // of the wait it is in. Only the lookup of a host name blocks (the library
  // has no non-blocking one), so the host is best given as an address.
  mysql_options(handle, MYSQL_OPT_NONBLOCK, nullptr);
  MYSQL* connected =
      Await(handle, deadline, mysql_real_connect_start, mysql_real_connect_cont, handle, options.host.c_str(),
            options.user.c_str(), options.password.c_str(), options.database.c_str(), options.port, nullptr, 0ul);
  if (connected == nullptr) {
    Failure failure = FailureOf(handle);
    Close(handle);
    return std::unexpected(std::move(failure));
  }
  return std::unique_ptr<Connection>(new Connection(handle));
}

Connection::~Connection() {
  for (auto& [sql, statement] : statements_) closeStatement(statement);
  Close(handle_);
}

void Connection::closeStatement(MYSQL_STMT* statement) {
  (void)Await(handle_, {}, mysql_stmt_close_start, mysql_stmt_close_cont, statement);
}

Outcome<MYSQL_STMT*> Connection::Prepare(std::string_view sql, Deadline deadline) {
  if (auto found = statements_.find(sql); found != statements_.end()) return found->second;
  if (statements_.size() >= kMaxStatements) {
    for (auto& [text, statement] : statements_) closeStatement(statement);
    statements_.clear();
  }
  MYSQL_STMT* statement = mysql_stmt_init(handle_);
  if (statement == nullptr) return std::unexpected(FailureOf(handle_));
  if (Await(handle_, deadline, mysql_stmt_prepare_start, mysql_stmt_prepare_cont, statement, sql.data(),
            static_cast<unsigned long>(sql.size())) != 0) {
    Failure failure = FailureOf(statement);
    closeStatement(statement);
    return std::unexpected(std::move(failure));
  }
  statements_.emplace(std::string(sql), statement);
  return statement;
}

Outcome<void> Connection::Execute(MYSQL_STMT* statement, Deadline deadline) {
  if (Await(handle_, deadline, mysql_stmt_execute_start, mysql_stmt_execute_cont, statement) != 0) {
    return std::unexpected(FailureOf(statement));
  }
  return {};
}

int Connection::Fetch(MYSQL_STMT* statement) {
  return Await(handle_, {}, mysql_stmt_fetch_start, mysql_stmt_fetch_cont, statement);
}

bool Connection::FreeResult(MYSQL_STMT* statement) {
  return Await(handle_, {}, mysql_stmt_free_result_start, mysql_stmt_free_result_cont, statement) == 0;
}

bool Connection::LooksAlive() const {
  pollfd socket{.fd = mysql_get_socket(handle_), .events = POLLIN, .revents = 0};
  return socket.fd >= 0 && poll(&socket, 1, 0) == 0;
}

}  // namespace platform::mysql::detail
