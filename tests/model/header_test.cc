// The header lists against the private MariaDB server.
#include "model/header.h"

#include "model/category.h"

#include <algorithm>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/db/test_db.h"

namespace model {
namespace {

using platform::Result;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

struct PageRow {
  std::string id;
  std::string category = "Story";
  bool published = true, unlisted = false, specific = false;
};

class HeaderTest : public support::db::DatabaseTest {
 protected:
  HeaderRuns runs;

  void pages(const std::vector<PageRow>& rows) {
    std::string sql =
        "INSERT INTO page (id, name, author, category, fictional_date, publish_date, edit_date,"
        " dated, `specific`, published, unlisted, content) VALUES ";
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const PageRow& p = rows[i];
      sql += fmt::format(
          "{}('{}', 'Name {}', 'Author {}', '{}', '1204-04-13 06:00:00', '2017-03-09 18:30:00',"
          " '2018-01-02 03:04:05', true, {}, {}, {}, REPEAT('content ', 500))",
          i == 0 ? "" : ",", p.id, p.id, p.id, p.category, p.specific, p.published, p.unlisted);
    }
    Run(sql);
  }
  void links(std::string_view values) {
    Run("INSERT INTO page_tag (page_id, tag_id, `primary`) VALUES " + std::string(values));
  }
  void tags(std::string_view values) {
    Run("INSERT INTO tag (id, type, name, disabled) VALUES " + std::string(values));
  }
};

// "page:primary tag id" for each header, or "page:-" without one.
std::vector<std::string> summary(const Result<HeaderList>& headers) {
  EXPECT_TRUE(headers.has_value()) << headers.error().message;
  std::vector<std::string> lines;
  if (!headers) return lines;
  for (const Header& h : *headers) {
    lines.push_back(h.ID + ":" + (h.PrimaryTag ? h.PrimaryTag->ID : "-"));
  }
  return lines;
}

const Tag kRed{"red", "Location", "Red Keep"};
const Tag kBlue{"blue", "Character", "Blue Knight"};

TEST_F(HeaderTest, EmptyArchiveGivesEmptyLists) {
  auto all = ListHeaders(pool(), runs);
  ASSERT_TRUE(all.has_value()) << all.error().message;
  EXPECT_THAT(*all, IsEmpty());
  EXPECT_THAT(summary(ListHeadersByCategory(pool(), runs, "Story")), IsEmpty());
  EXPECT_THAT(summary(ListHeadersByTag(pool(), runs, "", &kRed)), IsEmpty());
  EXPECT_THAT(summary(ListHeadersByTag(pool(), runs, "Story", &kRed)), IsEmpty());
}

TEST_F(HeaderTest, HeaderCarriesEveryField) {
  tags("('red', 'Location', 'Red Keep <&> 🐉', false)");
  Run("INSERT INTO page (id, name, author, category, fictional_date, publish_date, edit_date,"
      " dated, `specific`, published, unlisted) VALUES ('p1', '<script>\"x\"</script>',"
      " 'Zoë 🌙', 'News', '1204-04-13 06:00:00', '2017-03-09 18:30:00', '2018-01-02 03:04:05',"
      " true, false, true, false), ('p2', 'Plain', 'A', 'News', '1204-04-13 06:00:00',"
      " '2017-03-09 18:30:00', '2018-01-02 03:04:05', false, false, true, false)");
  links("('p1', 'red', true)");
  auto headers = ListHeadersByCategory(pool(), runs, "News");
  ASSERT_TRUE(headers.has_value()) << headers.error().message;
  ASSERT_EQ(headers->size(), 2u);
  auto p1 = std::find_if(headers->begin(), headers->end(), [](auto& h) { return h.ID == "p1"; });
  ASSERT_NE(p1, headers->end());
  EXPECT_EQ(p1->Name, "<script>\"x\"</script>");
  EXPECT_EQ(p1->Author, "Zoë 🌙");
  EXPECT_EQ(p1->Category, "News");
  EXPECT_EQ(FormatRFC3339(p1->FictionalDate), "1204-04-13T06:00:00Z");
  EXPECT_EQ(FormatRFC3339(p1->PublishDate), "2017-03-09T18:30:00Z");
  EXPECT_EQ(FormatRFC3339(p1->EditDate), "2018-01-02T03:04:05Z");
  EXPECT_TRUE(p1->Dated);
  ASSERT_TRUE(p1->PrimaryTag.has_value());
  EXPECT_EQ(p1->PrimaryTag->ID, "red");
  EXPECT_EQ(p1->PrimaryTag->Type, "Location");
  EXPECT_EQ(p1->PrimaryTag->Name, "Red Keep <&> 🐉");
  auto p2 = std::find_if(headers->begin(), headers->end(), [](auto& h) { return h.ID == "p2"; });
  ASSERT_NE(p2, headers->end());
  EXPECT_FALSE(p2->Dated);
  EXPECT_FALSE(p2->PrimaryTag.has_value());
}

TEST_F(HeaderTest, FiltersApplyToTheAllPagesAndCategoryListsOnly) {
  tags("('red', 'Location', 'Red Keep', false)");
  pages({{"shown"},
         {"draft", "Story", false, false, false},
         {"hidden", "Story", true, true, false},
         {"special", "Story", true, false, true},
         {"odd", "Misc"},
         {"news", "News"}});
  links(
      "('shown', 'red', false), ('draft', 'red', false), ('hidden', 'red', false),"
      " ('special', 'red', false), ('odd', 'red', false), ('news', 'red', false)");
  EXPECT_THAT(summary(ListHeaders(pool(), runs)), UnorderedElementsAre("shown:-", "odd:-", "news:-"));
  EXPECT_THAT(summary(ListHeadersByCategory(pool(), runs, "Story")), ElementsAre("shown:-"));
  EXPECT_THAT(summary(ListHeadersByCategory(pool(), runs, "News")), ElementsAre("news:-"));
  EXPECT_THAT(summary(ListHeadersByCategory(pool(), runs, "Misc")), ElementsAre("odd:-"));
  for (const auto& category : PageCategories) {
    EXPECT_THAT(summary(ListHeadersByCategory(pool(), runs, category.Key)),
                ::testing::Not(::testing::Contains("odd:-")));
  }
  EXPECT_THAT(summary(ListHeadersByTag(pool(), runs, "", &kRed)),
              UnorderedElementsAre("shown:-", "draft:-", "hidden:-", "special:-", "odd:-", "news:-"));
  EXPECT_THAT(summary(ListHeadersByTag(pool(), runs, "Story", &kRed)),
              UnorderedElementsAre("shown:-", "draft:-", "hidden:-", "special:-"));
}

TEST_F(HeaderTest, PrimaryTagsMissingDeletedAndDisabled) {
  tags("('red', 'Location', 'Red Keep', false), ('off', 'Event', 'Forgotten Rite', true)");
  pages({{"a"}, {"none"}, {"b"}, {"deleted"}, {"disabled"}});
  links(
      "('a', 'red', true), ('none', 'red', false), ('b', 'red', true),"
      " ('deleted', 'gone', true), ('disabled', 'off', true)");
  // Whatever order the rows come in, a page without a primary tag never
  // takes the one of the page read before it.
  EXPECT_THAT(summary(ListHeaders(pool(), runs)),
              UnorderedElementsAre("a:red", "none:-", "b:red", "deleted:-", "disabled:off"));
  EXPECT_THAT(summary(ListHeadersByCategory(pool(), runs, "Story")),
              UnorderedElementsAre("a:red", "none:-", "b:red", "deleted:-", "disabled:off"));
}

TEST_F(HeaderTest, TagListsShowEachPagesOwnPrimaryTag) {
  tags("('red', 'Location', 'Red Keep', false), ('blue', 'Character', 'Blue Knight', false)");
  pages({{"r"}, {"b"}, {"both"}, {"other", "News"}});
  links(
      "('r', 'red', true), ('b', 'blue', true), ('both', 'blue', true), ('both', 'red', false),"
      " ('other', 'red', false), ('other', 'blue', true)");
  EXPECT_THAT(summary(ListHeadersByTag(pool(), runs, "", &kRed)),
              UnorderedElementsAre("r:red", "both:blue", "other:blue"));
  EXPECT_THAT(summary(ListHeadersByTag(pool(), runs, "Story", &kRed)), UnorderedElementsAre("r:red", "both:blue"));
  EXPECT_THAT(summary(ListHeadersByTag(pool(), runs, "News", &kBlue)), ElementsAre("other:blue"));
  EXPECT_THAT(summary(ListHeadersByTag(pool(), runs, "Item", &kBlue)), IsEmpty());
}

TEST_F(HeaderTest, DoubledLinksAreListedTwice) {
  tags("('red', 'Location', 'Red Keep', false), ('blue', 'Character', 'Blue Knight', false)");
  pages({{"twice"}, {"same"}});
  links(
      "('twice', 'red', true), ('twice', 'blue', true), ('same', 'red', false),"
      " ('same', 'red', false)");
  EXPECT_THAT(summary(ListHeaders(pool(), runs)), UnorderedElementsAre("twice:red", "twice:blue", "same:-"));
  EXPECT_THAT(summary(ListHeadersByCategory(pool(), runs, "Story")),
              UnorderedElementsAre("twice:red", "twice:blue", "same:-"));
  EXPECT_THAT(summary(ListHeadersByTag(pool(), runs, "", &kRed)),
              UnorderedElementsAre("twice:red", "twice:blue", "same:-", "same:-"));
}

TEST_F(HeaderTest, NoTagFailsBeforeAnyStatement) {
  Run("DROP TABLE page");  // a statement would fail with another message
  auto headers = ListHeadersByTag(pool(), runs, "Story", nullptr);
  ASSERT_FALSE(headers.has_value());
  EXPECT_EQ(headers.error().message, "no tag");
}

TEST_F(HeaderTest, FractionalDatesAreKeptAndZeroDatesFail) {
  Run("ALTER TABLE page MODIFY publish_date DATETIME(3) NOT NULL");
  pages({{"p"}});
  Run("UPDATE page SET publish_date = '2017-03-09 18:30:00.5'");
  auto headers = ListHeaders(pool(), runs);
  ASSERT_TRUE(headers.has_value()) << headers.error().message;
  ASSERT_EQ(headers->size(), 1u);
  EXPECT_EQ(FormatRFC3339((*headers)[0].PublishDate), "2017-03-09T18:30:00.5Z");

  pages({{"zero"}});
  Run("UPDATE page SET edit_date = '0000-00-00 00:00:00' WHERE id = 'zero'");
  auto failed = ListHeaders(pool(), runs);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "cannot read the date \"0000-00-00 00:00:00\": month out of range");
}

TEST_F(HeaderTest, NullsFollowTheRowReadingRule) {
  Run("ALTER TABLE page MODIFY dated BOOLEAN NULL, MODIFY author VARCHAR(255) NULL");
  tags("('red', 'Location', 'Red Keep', false)");
  pages({{"nulldated"}, {"five"}, {"ok"}});
  links("('nulldated', 'red', true), ('five', 'red', true), ('ok', 'red', true)");
  Run("UPDATE page SET dated = NULL WHERE id = 'nulldated';"
      "UPDATE page SET dated = 5 WHERE id = 'five'");
  // The reading stops at `dated`: listed undated and without its primary tag.
  auto headers = ListHeaders(pool(), runs);
  EXPECT_THAT(summary(headers), UnorderedElementsAre("nulldated:-", "five:-", "ok:red"));
  for (const Header& h : headers.value_or(HeaderList{})) {
    EXPECT_EQ(h.Dated, h.ID == "ok") << h.ID;
    EXPECT_EQ(FormatRFC3339(h.EditDate), "2018-01-02T03:04:05Z") << h.ID;
  }
  // A NULL before the dates leaves them unread, and the list fails.
  Run("UPDATE page SET author = NULL WHERE id = 'ok'");
  auto failed = ListHeaders(pool(), runs);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "cannot read the date \"\": expected a date as YYYY-MM-DD");
}

TEST_F(HeaderTest, ResultBrokenOffMidwayFailsTheList) {
  // `page` as a view whose last row fails on the server after the earlier
  // rows were sent.
  Run("RENAME TABLE page TO page_rows");
  std::vector<PageRow> rows;
  for (int i = 0; i < 300; ++i) rows.push_back({fmt::format("p{:03}", i)});
  Run("CREATE TABLE page LIKE page_rows");
  pages(rows);
  Run("INSERT INTO page_rows SELECT * FROM page; DROP TABLE page;"
      "UPDATE page_rows SET name = CONCAT(REPEAT('n', 200), id);"
      "CREATE VIEW page AS SELECT id, IF(id = 'p299', (SELECT 1 UNION SELECT 2), name) AS name,"
      " author, category, fictional_date, publish_date, edit_date, dated, `specific`, published,"
      " unlisted FROM page_rows");
  auto headers = ListHeaders(pool(), runs);
  ASSERT_FALSE(headers.has_value()) << "a list of " << headers->size() << " was returned";
  EXPECT_EQ(headers.error().message, "Subquery returns more than 1 row");
  auto byTag = ListHeadersByCategory(pool(), runs, "Story");
  ASSERT_FALSE(byTag.has_value());
  EXPECT_EQ(byTag.error().message, "Subquery returns more than 1 row");
}

TEST_F(HeaderTest, DatabaseFailuresPassThrough) {
  Run("DROP TABLE page_tag");
  auto headers = ListHeaders(pool(), runs);
  ASSERT_FALSE(headers.has_value());
  EXPECT_EQ(headers.error().message, "Table '" + db().Name() + ".page_tag' doesn't exist");
  auto byTag = ListHeadersByTag(pool(), runs, "", &kRed);
  ASSERT_FALSE(byTag.has_value());
  EXPECT_EQ(byTag.error().message, "Table '" + db().Name() + ".page_tag' doesn't exist");
}

}  // namespace
}  // namespace model
