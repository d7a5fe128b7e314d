#include "model/list_dates.h"

namespace model {

namespace {

std::optional<Time> readTime(const std::string& text) {
  auto time = ParseDateTime(text);
  if (!time) return std::nullopt;
  return *time;
}

}  // namespace

platform::Result<std::vector<CategoryEdit>> NewestListedEdits(platform::mysql::Pool& db) {
  auto rows = db.Query(
      "SELECT category,MAX(edit_date) FROM page WHERE page.specific=false AND page.published=true AND "
      "page.unlisted=false "
      "GROUP BY category",
      {});
  if (!rows) return std::unexpected(rows.error());
  std::vector<CategoryEdit> edits;
  for (;;) {
    auto next = rows->Next();
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    std::string category, newest;
    (void)rows->Scan(category, newest);
    // A date that does not read (a zero date) fails the list itself.
    if (auto time = readTime(newest)) edits.push_back({std::move(category), *time});
  }
  return edits;
}

platform::Result<std::vector<TagEdit>> NewestTagEdits(platform::mysql::Pool& db) {
  auto rows = db.Query(
      "SELECT tag.id,tag.type,tag.name,page.category,MAX(page.edit_date) FROM `tag` "
      "LEFT JOIN page_tag ON page_tag.tag_id = tag.id LEFT JOIN page ON page.id = page_tag.page_id "
      "WHERE tag.disabled=false GROUP BY tag.id,tag.type,tag.name,page.category ORDER BY tag.id,page.category",
      {});
  if (!rows) return std::unexpected(rows.error());
  std::vector<TagEdit> edits;
  for (;;) {
    auto next = rows->Next();
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    TagEdit e;
    std::string newest;
    // A tag without pages has NULL for both: the reading stops there.
    (void)rows->Scan(e.Tag.ID, e.Tag.Type, e.Tag.Name, e.Category, newest);
    e.Newest = readTime(newest);
    edits.push_back(std::move(e));
  }
  return edits;
}

}  // namespace model
