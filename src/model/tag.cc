#include "model/tag.h"

#include <algorithm>

#include "model/category.h"
#include "router/generate/generate.h"

namespace model {

using platform::Fail;
using platform::Result;

Result<void> Tag::Validate() const {
  if (std::find(TagTypes.begin(), TagTypes.end(), Type) == TagTypes.end()) {
    return Fail("invalid tag type");
  }
  if (Name.empty() || Name.size() > 64) return Fail("invalid length");
  return {};
}

Result<void> Tag::Insert(platform::mysql::Pool& db) {
  if (auto valid = Validate(); !valid) return valid;
  if (ID.empty()) ID = generate::ID();
  auto inserted = db.Exec("INSERT INTO `tag` (id,type,name,disabled) VALUES (?,?,?,false)", {ID, Type, Name});
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

Result<void> Tag::Update(platform::mysql::Pool& db) const {
  if (auto valid = Validate(); !valid) return valid;
  auto updated = db.Exec("UPDATE `tag` SET type=?,name=? WHERE id=?", {Type, Name, ID});
  if (!updated) return std::unexpected(updated.error());
  return {};
}

Result<void> Tag::Delete(platform::mysql::Pool& db) const {
  auto deleted = db.Exec("DELETE FROM `tag` WHERE id=? LIMIT 1", {ID});
  if (!deleted) return std::unexpected(deleted.error());
  if (*deleted == 0) return Fail("tag not found");
  return {};
}

std::string Tag::Hook() const {
  std::string hook = Name;
  std::replace(hook.begin(), hook.end(), ' ', '_');
  return hook;
}

Result<Tag> FindTag(platform::mysql::Pool& db, std::string_view key, std::string_view value) {
  // The column name is spliced into the text, so only the two fixed names
  // may get there.
  const char* sql;
  if (key == "name") {
    sql = "SELECT id,type,name FROM `tag` WHERE name=? AND disabled=false";
  } else if (key == "id") {
    sql = "SELECT id,type,name FROM `tag` WHERE id=? AND disabled=false";
  } else {
    return Fail("invalid key");
  }
  auto rows = db.Query(sql, {std::string(value)});
  if (!rows) return std::unexpected(rows.error());
  auto found = rows->Next();
  if (!found) return std::unexpected(found.error());
  if (!*found) return Fail("not found");
  Tag tag;
  // A NULL column leaves its field empty; tags read back are not validated.
  (void)rows->Scan(tag.ID, tag.Type, tag.Name);
  return tag;
}

}  // namespace model
