#include "model/header.h"

#include <algorithm>
#include <atomic>
#include <tuple>

#include "model/header_sql.h"

namespace model {
namespace {

using platform::Fail;
using platform::Result;

// The texts that a row's dates and primary tag are read into before they
// are parsed: kept for the whole list so that their buffers are reused.
struct RowTexts {
  std::string fictional, published, edited, tagID, tagType, tagName;
};

// Fills the header from the current row. A page without a primary tag has
// NULL tag columns: the reading stops there with the page columns stored,
// which is why its failure is not examined. A NULL page column leaves a date
// text empty, and the date then fails to parse.
Result<void> parseHeader(Header& header, platform::mysql::Rows& rows, RowTexts& texts) {
  // Emptied first: a column the reading stops at keeps its target as it was.
  for (std::string* text :
       {&texts.fictional, &texts.published, &texts.edited, &texts.tagID, &texts.tagType, &texts.tagName}) {
    text->clear();
  }
  (void)rows.Scan(header.ID, header.Name, header.Author, header.Category, texts.fictional, texts.published,
                  texts.edited, header.Dated, texts.tagID, texts.tagType, texts.tagName);
  if (!texts.tagID.empty()) {
    header.PrimaryTag.emplace(Tag{texts.tagID, texts.tagType, texts.tagName});
  }
  for (auto [text, time, kept] : {std::tuple{&texts.fictional, &header.FictionalDate, &header.FictionalText},
                                  std::tuple{&texts.published, &header.PublishDate, &header.PublishText},
                                  std::tuple{&texts.edited, &header.EditDate, &header.EditText}}) {
    auto parsed = ParseDateTime(*text);
    if (!parsed) return std::unexpected(parsed.error());
    *time = *parsed;
    kept->Keep(*time, *text);
  }
  return {};
}

}  // namespace

const std::string_view kAllPages =
    "SELECT page.id,page.name,author,category,fictional_date,publish_date,edit_date,dated,"
    "tag.id,tag.type,tag.name FROM page LEFT JOIN page_tag ON (page.id = page_tag.page_id AND "
    "page_tag.primary = true) LEFT JOIN tag ON (tag.id = page_tag.tag_id) WHERE "
    "page.specific=false AND page.published=true AND page.unlisted=false;";
const std::string_view kCategory =
    "SELECT page.id,page.name,author,category,fictional_date,publish_date,edit_date,dated,"
    "tag.id,tag.type,tag.name FROM page LEFT JOIN page_tag ON (page.id = page_tag.page_id AND "
    "page_tag.primary = true) LEFT JOIN tag ON (tag.id = page_tag.tag_id) WHERE "
    "page.specific=false AND page.published=true AND page.unlisted=false AND page.category = ?;";
// The tag lists join page without its primary key, whose rows carry the
// content, so that each page is read from the page_header index alone.
const std::string_view kTag =
    "SELECT page.id,page.name,page.author,page.category,page.fictional_date,page.publish_date,"
    "page.edit_date,page.dated,tag.id,tag.type,tag.name FROM page_tag RIGHT JOIN page "
    "IGNORE INDEX FOR JOIN (PRIMARY) ON page.id = page_tag.page_id LEFT JOIN (page_tag AS pt2) "
    "ON (page.id = pt2.page_id AND pt2.primary = true) LEFT JOIN (tag AS tag) ON (tag.id = pt2.tag_id) WHERE "
    "page_tag.tag_id=?";
const std::string_view kTagAndCategory =
    "SELECT page.id,page.name,page.author,page.category,page.fictional_date,page.publish_date,"
    "page.edit_date,page.dated,tag.id,tag.type,tag.name FROM page_tag RIGHT JOIN page "
    "IGNORE INDEX FOR JOIN (PRIMARY) ON page.id = page_tag.page_id LEFT JOIN (page_tag AS pt2) "
    "ON (page.id = pt2.page_id AND pt2.primary = true) LEFT JOIN (tag AS tag) ON (tag.id = pt2.tag_id) WHERE "
    "page_tag.tag_id=? AND page.category=?";

namespace {

// How many headers the last run of each of the four statements read.
std::atomic<std::size_t>& lastSizeOf(std::string_view sql) {
  static std::atomic<std::size_t> sizes[5] = {64, 64, 64, 64, 64};
  const std::string_view statements[] = {kAllPages, kCategory, kTag, kTagAndCategory};
  std::size_t i = 0;
  while (i < 4 && statements[i].data() != sql.data()) ++i;
  return sizes[i];
}

}  // namespace

Result<std::vector<Header>> ListHeadersOwn(platform::mysql::Pool& db, std::string_view sql,
                                           std::vector<std::string> args) {
  auto rows = db.Query(sql, std::move(args));
  if (!rows) return std::unexpected(rows.error());
  // Room for as many headers as the statement's last list had, so that a
  // long list is not moved as it grows.
  std::atomic<std::size_t>& lastSize = lastSizeOf(sql);
  std::vector<Header> headers;
  headers.reserve(lastSize.load(std::memory_order_relaxed));
  RowTexts texts;
  for (;;) {
    // A result that breaks off is an error, not a shorter list.
    auto more = rows->Next();
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    // Read in place: a header is a dozen strings, not worth moving.
    if (auto parsed = parseHeader(headers.emplace_back(), *rows, texts); !parsed) {
      return std::unexpected(parsed.error());
    }
  }
  lastSize.store(std::max<std::size_t>(headers.size(), 64), std::memory_order_relaxed);
  return headers;
}

}  // namespace model
