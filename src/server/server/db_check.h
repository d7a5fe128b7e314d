// The one look at the database at start-up, so that a wrong password or an
// unreachable server reaches the admin's log instead of the visitors.
#pragma once

#include "platform/mysql/pool.h"
#include "server/config/config.h"

namespace server {

// Runs one statement on a connection of `db`; when that fails, logs one line
// naming the account, the server and the client's message. Serving goes on
// either way: pages that need the database answer with the error.
void CheckDatabase(platform::mysql::Pool& db, const config::DB& settings);

}  // namespace server
