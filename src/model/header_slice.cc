#include "model/header_slice.h"

#include <string>

#include "model/header_sql.h"

namespace model {
namespace {

using platform::Result;

// The listed pages, and the pages that link to the tag (`?`), each with the
// category filter's placeholder to follow when there is one. Page is read
// without its primary key, whose rows carry the content; a tag's pages are
// found from its links first, the only order that never reads pages of
// other tags.
constexpr std::string_view kListed =
    "FROM page IGNORE INDEX (PRIMARY) WHERE page.specific=false AND page.published=true AND page.unlisted=false";
constexpr std::string_view kLinked =
    "FROM page_tag STRAIGHT_JOIN page IGNORE INDEX (PRIMARY) ON page.id = page_tag.page_id WHERE page_tag.tag_id=?";

// One search word (as a LIKE pattern, five times over). Categories and tag
// types compare byte for byte, so they are lower-cased, as the word is;
// names and authors compare without regard to case anyway.
constexpr std::string_view kWord =
    " AND (page.name LIKE ? OR page.author LIKE ? OR LOWER(page.category) LIKE ? OR EXISTS (SELECT 1 FROM "
    "page_tag AS search_link JOIN tag AS search_tag ON search_tag.id = search_link.tag_id WHERE "
    "search_link.page_id = page.id AND search_link.primary = true AND (search_tag.name LIKE ? OR "
    "LOWER(search_tag.type) LIKE ?)))";

// A LIKE pattern that finds the word anywhere, its own "%", "_" and "\"
// taken as they are.
std::string containing(std::string_view word) {
  std::string pattern = "%";
  for (char c : word) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  pattern += '%';
  return pattern;
}

enum Kind { kAll, kCategoryOnly, kTagOnly, kTagInCategory };

Kind kindOf(const ListOf& list) {
  if (list.tag) return list.category.empty() ? kTagOnly : kTagInCategory;
  return list.category.empty() ? kAll : kCategoryOnly;
}

std::vector<std::string> argsOf(const ListOf& list) {
  std::vector<std::string> args;
  if (list.tag) args.push_back(list.tag->ID);
  if (!list.category.empty()) args.emplace_back(list.category);
  return args;
}

// The headers of the pages that `picked` selects (a derived table with the
// column id), with their primary tags, as the whole lists read them.
std::string headersOf(const std::string& picked, std::string_view order) {
  return "SELECT page.id,page.name,page.author,page.category,page.fictional_date,page.publish_date,"
         "page.edit_date,page.dated,tag.id,tag.type,tag.name FROM (" +
         picked +
         ") AS picked JOIN page IGNORE INDEX FOR JOIN (PRIMARY) ON page.id = picked.id LEFT JOIN page_tag ON "
         "(page.id = page_tag.page_id AND page_tag.primary = true) LEFT JOIN tag ON (tag.id = page_tag.tag_id) "
         "ORDER BY " +
         std::string(order);
}

// The statements, made once: statements are prepared and kept by their
// text, so each text must be the same on every call.
struct Statements {
  std::string after[4][kMaxSearchWords + 1], before[4], newest[4], longer[4];
  Statements() {
    for (Kind kind : {kAll, kCategoryOnly, kTagOnly, kTagInCategory}) {
      const bool tagged = kind == kTagOnly || kind == kTagInCategory;
      const bool category = kind == kCategoryOnly || kind == kTagInCategory;
      const std::string pages = std::string(tagged ? kLinked : kListed) + (category ? " AND page.category=?" : "");
      // A page may link to a tag more than once: one id per page, grouped
      // in the links' own order so that the slice stops at its end.
      const std::string id = tagged ? "page_tag.page_id" : "page.id";
      const std::string group = tagged ? " GROUP BY " + id : "";
      const std::string pick = "SELECT " + id + " AS id " + pages;
      std::string words;
      for (std::size_t n = 0; n <= kMaxSearchWords; ++n) {
        after[kind][n] =
            headersOf(pick + words + " AND " + id + " > ?" + group + " ORDER BY " + id + " LIMIT ?", "page.id, tag.id");
        words += kWord;
      }
      before[kind] =
          headersOf(pick + " AND " + id + " < ?" + group + " ORDER BY " + id + " DESC LIMIT ?", "page.id, tag.id");
      newest[kind] = headersOf(std::string(tagged ? "SELECT DISTINCT" : "SELECT") + " page.id, page.publish_date " +
                                   pages + " ORDER BY page.publish_date DESC, page.id LIMIT ?",
                               "page.publish_date DESC, page.id, tag.id");
      // Index entries only, and no more than one past the count asked about;
      // a tag's pages across categories are counted by its links alone (a
      // link to a page that is gone may count: such a list is shown in
      // pages, all of them on the first).
      longer[kind] = kind == kTagOnly ? "SELECT COUNT(*) FROM (SELECT 1 FROM page_tag WHERE page_tag.tag_id=? GROUP BY "
                                        "page_tag.page_id LIMIT ?) AS counted"
                                      : "SELECT COUNT(*) FROM (" + pick + group + " LIMIT ?) AS counted";
    }
  }
};

const Statements& statements() {
  static const Statements made;
  return made;
}

// The number of distinct pages among the headers, which come grouped by page.
std::size_t pagesIn(const std::vector<Header>& headers) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < headers.size(); ++i)
    if (i == 0 || headers[i].ID != headers[i - 1].ID) ++n;
  return n;
}

}  // namespace

Result<HeaderSlice> ListHeadersSlice(platform::mysql::Pool& db, ListOf list, const SliceCursor& cursor,
                                     std::size_t limit) {
  const Kind kind = kindOf(list);
  const bool backwards = !cursor.before.empty();
  if (list.words.size() > kMaxSearchWords || (backwards && !list.words.empty()))
    return platform::Fail("model: a search takes at most 8 words, going forwards");
  auto args = argsOf(list);
  for (const std::string& word : list.words) args.insert(args.end(), 5, containing(word));
  args.push_back(backwards ? cursor.before : cursor.after);
  // One page more than asked tells whether more follow.
  args.push_back(std::to_string(limit + 1));
  auto headers = ListHeadersOwn(db, backwards ? statements().before[kind] : statements().after[kind][list.words.size()],
                                std::move(args));
  if (!headers) return std::unexpected(headers.error());
  HeaderSlice slice;
  slice.more = pagesIn(*headers) > limit;
  if (slice.more) {
    // The extra page is the last in id order going forwards, the first
    // going backwards.
    if (backwards) {
      std::size_t first = 1;
      while (first < headers->size() && (*headers)[first].ID == headers->front().ID) ++first;
      headers->erase(headers->begin(), headers->begin() + static_cast<std::ptrdiff_t>(first));
    } else {
      const std::string last = headers->back().ID;
      while (!headers->empty() && headers->back().ID == last) headers->pop_back();
    }
  }
  slice.headers = std::move(*headers);
  return slice;
}

Result<std::vector<Header>> ListNewestHeaders(platform::mysql::Pool& db, ListOf list, std::size_t limit) {
  auto args = argsOf(list);
  args.push_back(std::to_string(limit));
  return ListHeadersOwn(db, statements().newest[kindOf(list)], std::move(args));
}

Result<bool> ListLongerThan(platform::mysql::Pool& db, ListOf list, std::size_t n) {
  auto args = argsOf(list);
  args.push_back(std::to_string(n + 1));
  auto rows = db.Query(statements().longer[kindOf(list)], std::move(args));
  if (!rows) return std::unexpected(rows.error());
  auto more = rows->Next();
  if (!more) return std::unexpected(more.error());
  std::string count;
  if (!*more) return false;
  if (auto scanned = rows->Scan(count); !scanned) return std::unexpected(scanned.error());
  // Read to the end, so that the connection is free for the next statement.
  while (true) {
    auto next = rows->Next();
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
  }
  return std::stoull(count) > n;
}

}  // namespace model
