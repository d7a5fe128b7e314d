// A bounded pool of MariaDB connections shared by many tasks and threads.
// Connections open lazily, on the first statements that need them, so
// creating a pool never contacts the server. Every statement is prepared on the server with
// its arguments bound as text; errors carry the client library's message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/mysql/options.h"
#include "platform/mysql/rows.h"

namespace platform::mysql {

namespace detail {
class Core;
}

class Pool {
 public:
  explicit Pool(Options options);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Runs a statement that returns rows. The Rows holds its connection until
  // the last row has been read or the Rows is destroyed, so a caller that
  // keeps as many unfinished Rows as the pool has connections fails on its
  // next statement once the wait for a connection times out.
  Result<Rows> Query(std::string_view sql, std::vector<std::string> args = {});

  // Runs a statement for its effect and returns the number of affected rows.
  Result<std::uint64_t> Exec(std::string_view sql, std::vector<std::string> args = {});

  PoolCounts Counts() const;

  // Either kind of statement is sent a second time, on a new connection,
  // only when its connection turned out dead before the statement could
  // reach the server. Its answer comes within readTimeout of the call or it
  // fails, the wait for a connection (acquireTimeout at most) and opening
  // one (connectTimeout) included. Called inside a task, every wait
  // suspends the task; on a plain thread it blocks.

 private:
  std::shared_ptr<detail::Core> core_;
};

}  // namespace platform::mysql
