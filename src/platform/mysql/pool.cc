#include "platform/mysql/pool.h"

#include <errmsg.h>
#include <fmt/format.h>

#include "platform/mysql/connection.h"
#include "platform/mysql/core.h"
#include "platform/mysql/init.h"
#include "platform/mysql/rows_state.h"

namespace platform::mysql {
namespace {

using detail::ConnectionLost;
using detail::Core;
using detail::Failure;
using detail::FailureOf;
using detail::Outcome;

struct Executed {
  std::unique_ptr<detail::Connection> connection;
  MYSQL_STMT* statement;
};

// Prepares and executes the statement on a pooled connection. When the
// connection turns out to be dead, the statement is sent once more on a new
// connection, but only when it cannot have reached the server: a read that
// went out and timed out would only wait as long again on a stalled server,
// and a write may have been applied. Its answer must come within readTimeout
// of the call, whatever the waits before it took (Options); a statement out
// of time is not sent again.
Outcome<Executed> execute(Core& core, std::string_view sql, const std::vector<std::string>& args) {
  const auto deadline = Core::Clock::now() + core.Settings().readTimeout;
  for (int attempt = 0;; ++attempt) {
    auto connection = attempt == 0 ? core.Acquire(deadline) : core.AcquireNew(deadline);
    if (!connection) return std::unexpected(std::move(connection.error()));

    auto prepared = (*connection)->Prepare(sql, deadline);
    if (!prepared) {
      // Preparing runs nothing, so any statement may be tried again.
      bool lost = ConnectionLost(prepared.error().code);
      core.Release(std::move(*connection), !lost);
      if (lost && attempt == 0 && Core::Clock::now() < deadline) continue;
      return std::unexpected(std::move(prepared.error()));
    }
    MYSQL_STMT* statement = *prepared;

    if (mysql_stmt_param_count(statement) != args.size()) {
      core.Release(std::move(*connection), true);
      return std::unexpected(Failure{0, fmt::format("mysql: the statement takes {} arguments but {} were given",
                                                    mysql_stmt_param_count(statement), args.size())});
    }
    std::vector<MYSQL_BIND> params(args.size(), MYSQL_BIND{});
    std::vector<unsigned long> lengths(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
      lengths[i] = args[i].size();
      params[i].buffer_type = MYSQL_TYPE_STRING;
      params[i].buffer = const_cast<char*>(args[i].data());
      params[i].buffer_length = args[i].size();
      params[i].length = &lengths[i];
    }
    if (!params.empty() && mysql_stmt_bind_param(statement, params.data()) != 0) {
      Failure failure = FailureOf(statement);
      core.Release(std::move(*connection), true);
      return std::unexpected(std::move(failure));
    }

    if (auto executed = (*connection)->Execute(statement, deadline); !executed) {
      Failure failure = std::move(executed.error());
      bool lost = ConnectionLost(failure.code);
      core.Release(std::move(*connection), !lost);
      // 2006: the client found the connection gone before the statement went
      // out. 2013: it went out and no answer came (the connection broke, or
      // the read timeout passed), so it may have run or still be running.
      if (lost && attempt == 0 && failure.code == CR_SERVER_GONE_ERROR && Core::Clock::now() < deadline) {
        continue;
      }
      return std::unexpected(std::move(failure));
    }
    return Executed{std::move(*connection), statement};
  }
}

}  // namespace

Pool::Pool(Options options) : core_(std::make_shared<Core>(std::move(options))) { Init(); }

Pool::~Pool() = default;

PoolCounts Pool::Counts() const { return core_->Counts(); }

Result<Rows> Pool::Query(std::string_view sql, std::vector<std::string> args) {
  auto executed = execute(*core_, sql, args);
  if (!executed) return Fail(std::move(executed.error().message));
  auto state = std::make_unique<Rows::State>(core_, std::move(executed->connection), executed->statement);
  if (auto bound = state->Bind(); !bound) {
    state->Finish(ConnectionLost(bound.error().code));
    return Fail(std::move(bound.error().message));
  }
  return Rows(std::move(state));
}

Result<std::uint64_t> Pool::Exec(std::string_view sql, std::vector<std::string> args) {
  auto executed = execute(*core_, sql, args);
  if (!executed) return Fail(std::move(executed.error().message));
  MYSQL_STMT* statement = executed->statement;
  std::uint64_t affected = 0;
  bool keep = true;
  if (mysql_stmt_field_count(statement) == 0) {
    affected = mysql_stmt_affected_rows(statement);
  } else if (!executed->connection->FreeResult(statement)) {
    // A statement with a result set, run for its effect: its rows are dropped.
    keep = !ConnectionLost(mysql_stmt_errno(statement));
  }
  core_->Release(std::move(executed->connection), keep);
  return affected;
}

}  // namespace platform::mysql
