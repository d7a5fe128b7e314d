#include "model/tag_index.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

namespace model {

platform::Result<std::vector<std::string>> DisabledTagIDs(platform::mysql::Pool& db) {
  auto rows = db.Query("SELECT id FROM `tag` WHERE disabled=true", {});
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::string> ids;
  for (;;) {
    auto next = rows->Next();
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    std::string id;
    (void)rows->Scan(id);
    ids.push_back(std::move(id));
  }
  // In byte order whatever the column's collation.
  std::sort(ids.begin(), ids.end());
  return ids;
}

platform::Result<std::vector<std::string>> SharedDisabledTagIDs(platform::mysql::Pool& db, TagIDRuns& runs) {
  // One slot per database: tests swap them.
  return runs.Share(std::to_string(reinterpret_cast<std::uintptr_t>(&db)), [&] { return DisabledTagIDs(db); });
}

platform::Result<std::vector<TagCount>> ListTagCounts(platform::mysql::Pool& db) {
  // A link to a page that is gone counts nothing, as the tag's list shows
  // only pages that exist.
  auto rows = db.Query(
      "SELECT tag.id,tag.type,tag.name,COUNT(DISTINCT page.id) FROM `tag` "
      "LEFT JOIN page_tag ON page_tag.tag_id = tag.id LEFT JOIN page ON page.id = page_tag.page_id "
      "WHERE tag.disabled=false GROUP BY tag.id,tag.type,tag.name ORDER BY tag.type,tag.name,tag.id",
      {});
  if (!rows) return std::unexpected(rows.error());
  std::vector<TagCount> tags;
  for (;;) {
    auto next = rows->Next();
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    TagCount t;
    std::string count;
    (void)rows->Scan(t.Tag.ID, t.Tag.Type, t.Tag.Name, count);
    std::from_chars(count.data(), count.data() + count.size(), t.Pages);
    tags.push_back(std::move(t));
  }
  return tags;
}

}  // namespace model
