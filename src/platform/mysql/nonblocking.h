// The client library's calls that talk to the server, made through its
// non-blocking API: where the blocking call would wait on the socket, the
// caller waits with task::WaitFd instead, so a task suspends and its thread
// runs other work; a plain thread blocks as before. Await reads like the
// blocking call it stands for:
//
//   int failed = Await(handle, deadline, mysql_stmt_execute_start,
//                      mysql_stmt_execute_cont, statement);
//
// The handle must have MYSQL_OPT_NONBLOCK set before it connects.
#pragma once

#include <chrono>
#include <optional>
#include <utility>

#include <mysql.h>

namespace platform::mysql::detail {

using Clock = std::chrono::steady_clock;

// Waits for what the library said it waits for (MYSQL_WAIT_* bits) on the
// connection's socket, until the library's own timeout (the connect, read or
// write timeout) or the deadline, whichever comes first. Returns the events
// for the next _cont call; MYSQL_WAIT_TIMEOUT makes the library fail the
// call as a timed-out read or write.
int WaitForLibrary(MYSQL* connection, int status, std::optional<Clock::time_point> deadline);

// Runs one start/cont pair to its end and returns what the blocking call
// returns. `connection` is the handle whose socket the call uses; `handle`
// is the call's first argument (the connection or a statement on it).
template <class R, class H, class... Params, class... Args>
R Await(MYSQL* connection, std::optional<Clock::time_point> deadline, int (*start)(R*, H*, Params...),
        int (*cont)(R*, H*, int), H* handle, Args&&... args) {
  R result{};
  int status = start(&result, handle, std::forward<Args>(args)...);
  while (status != 0) status = cont(&result, handle, WaitForLibrary(connection, status, deadline));
  return result;
}

// mysql_close, which returns nothing.
void Close(MYSQL* connection);

}  // namespace platform::mysql::detail
