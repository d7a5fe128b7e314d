#include "platform/mysql/nonblocking.h"

#include <algorithm>

#include "platform/task/wait.h"

namespace platform::mysql::detail {

int WaitForLibrary(MYSQL* connection, int status, std::optional<Clock::time_point> deadline) {
  if (status & MYSQL_WAIT_TIMEOUT) {
    const auto own = Clock::now() + std::chrono::milliseconds(mysql_get_timeout_value_ms(connection));
    deadline = deadline ? std::min(*deadline, own) : own;
  }
  unsigned events = 0;
  // The protocol has no out-of-band data: an exceptional condition on the
  // socket is an error or a hang-up, which shows as readable.
  if (status & (MYSQL_WAIT_READ | MYSQL_WAIT_EXCEPT)) events |= task::kReadable;
  if (status & MYSQL_WAIT_WRITE) events |= task::kWritable;
  if (events == 0) {
    // Only a timeout to wait for.
    if (deadline) task::SleepUntil(*deadline);
    return MYSQL_WAIT_TIMEOUT;
  }
  const unsigned ready = task::WaitFd(mysql_get_socket(connection), events, deadline);
  if (ready & task::kTimedOut) return MYSQL_WAIT_TIMEOUT;
  int happened = 0;
  if (ready & task::kReadable) happened |= status & (MYSQL_WAIT_READ | MYSQL_WAIT_EXCEPT);
  if (ready & task::kWritable) happened |= MYSQL_WAIT_WRITE;
  return happened;
}

void Close(MYSQL* connection) {
  int status = mysql_close_start(connection);
  while (status != 0) status = mysql_close_cont(connection, WaitForLibrary(connection, status, {}));
}

}  // namespace platform::mysql::detail
