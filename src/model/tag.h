// Tags label pages with places, characters, events, organisations and
// sources. Stored in the `tag` table.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/mysql/pool.h"

namespace model {

struct Tag {
  std::string ID;    // 24 lower-case hex characters for tags made by Insert
  std::string Type;  // one of TagTypes
  std::string Name;  // 1 to 64 bytes of UTF-8

  // "invalid tag type" unless Type is one of TagTypes exactly; then
  // "invalid length" unless Name is 1 to 64 bytes long.
  platform::Result<void> Validate() const;

  bool operator==(const Tag&) const = default;
  // Validates, gives the tag a new ID when it has none (kept on the record
  // even if the insert fails), and inserts it as enabled.
  platform::Result<void> Insert(platform::mysql::Pool& db);
  // Validates, then writes Type and Name to the row with this ID. Updating
  // an ID that no row has succeeds and changes nothing.
  platform::Result<void> Update(platform::mysql::Pool& db) const;
  // Removes the row with this ID; "tag not found" when there is none. Links
  // from pages to the tag stay.
  platform::Result<void> Delete(platform::mysql::Pool& db) const;
  // The name as the last segment of a list URL: spaces become underscores.
  std::string Hook() const;
};

// The enabled tag whose `key` ("name" or "id", nothing else: "invalid key")
// equals `value`; "not found" when there is none. With several matches, the
// first row the database returns.
platform::Result<Tag> FindTag(platform::mysql::Pool& db, std::string_view key, std::string_view value);

}  // namespace model
