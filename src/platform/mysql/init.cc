#include "platform/mysql/init.h"

#include <mutex>

#include <mysql.h>

namespace platform::mysql {

void Init() {
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

}  // namespace platform::mysql
