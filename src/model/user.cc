#include "model/user.h"

namespace model {

using platform::Result;

Result<std::optional<FoundMember>> FindMember(platform::mysql::Pool& db, std::string_view id) {
  auto rows = db.Query("SELECT id,role FROM `user` WHERE id=?", {std::string(id)});
  if (!rows) return std::unexpected(rows.error());
  auto next = rows->Next();
  if (!next) return std::unexpected(next.error());
  if (!*next) return std::nullopt;
  FoundMember found;
  found.Read = rows->Scan(found.Row.ID, found.Row.Role);
  return found;  // the result and its connection are released on the way out
}

Result<void> InsertMember(platform::mysql::Pool& db, std::string_view id) {
  auto inserted = db.Exec("INSERT INTO `user` (id, role) VALUES (?, 'member')", {std::string(id)});
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

}  // namespace model
