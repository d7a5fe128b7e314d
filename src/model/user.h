// Members known to the site: the `user` table holds one row per member who
// ever signed in, added at the first sign-in and never changed here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/mysql/pool.h"

namespace model {

struct Member {
  std::string ID;
  std::string Role = "member";
};

// A member's row as far as it could be read: a column that cannot be read
// as text (a NULL role) leaves its field and the later ones as they were,
// and `Read` says why.
struct FoundMember {
  Member Row;
  platform::Result<void> Read;
};

// The first row whose id equals `id`; none when there is none.
platform::Result<std::optional<FoundMember>> FindMember(platform::mysql::Pool& db, std::string_view id);

// Adds the row (id, "member").
platform::Result<void> InsertMember(platform::mysql::Pool& db, std::string_view id);

}  // namespace model
