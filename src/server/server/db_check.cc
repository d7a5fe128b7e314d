#include "server/server/db_check.h"

#include "platform/log/log.h"

namespace server {

void CheckDatabase(platform::mysql::Pool& db, const config::DB& settings) {
  auto ran = db.Exec("DO 1");
  if (ran) return;
  platform::log::Printf("The database refuses the site: account \"{}\" at {}:{}, database \"{}\": {}",
                        settings.Username, settings.Host, settings.Port, settings.Database, ran.error().message);
}

}  // namespace server
