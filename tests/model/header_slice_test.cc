// Slices, newest pages and length probes of the header lists against the
// private MariaDB server.
#include "model/header_slice.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/db/test_db.h"

namespace model {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Pages p01..p09 published a day apart (p05 and p06 on the same day), in
// two categories, with p08 unpublished. Tag t1 is on p02..p08, twice on
// p04; p03 has two primary links; p07 a primary link to a deleted tag.
class HeaderSliceTest : public support::db::DatabaseTest {
 protected:
  void SetUp() override {
    support::db::DatabaseTest::SetUp();
    std::string sql =
        "INSERT INTO page (id, name, author, category, fictional_date, publish_date, edit_date,"
        " dated, published, content) VALUES ";
    const int days[] = {1, 2, 3, 4, 5, 5, 7, 8, 9};
    for (int i = 1; i <= 9; ++i) {
      sql += fmt::format(
          "{}('p0{}', 'Name {}', 'Author', '{}', '1204-04-13 06:00:00', '2017-03-0{} 18:30:00',"
          " '2018-01-02 03:04:05', true, {}, REPEAT('content ', 500))",
          i == 1 ? "" : ",", i, i, i % 2 ? "Story" : "News", days[i - 1], i != 8);
    }
    Run(sql);
    Run("INSERT INTO tag (id, type, name) VALUES ('t1', 'Location', 'Dark Forest'), ('t2', 'Event', 'Storm')");
    Run("INSERT INTO page_tag (page_id, tag_id, `primary`) VALUES ('p02','t1',1), ('p03','t1',1), ('p03','t2',1),"
        " ('p04','t1',0), ('p04','t1',0), ('p05','t1',1), ('p06','t1',0), ('p07','t1',0), ('p07','gone',1),"
        " ('p08','t1',1), ('p09','t2',1)");
  }

  Tag t1{"t1", "Location", "Dark Forest"};
};

SliceCursor after(std::string id) {
  SliceCursor cursor;
  cursor.after = std::move(id);
  return cursor;
}

SliceCursor before(std::string id) {
  SliceCursor cursor;
  cursor.before = std::move(id);
  return cursor;
}

// "page:primary tag id" for each header, or "page:-" without one.
std::vector<std::string> summary(const std::vector<Header>& headers) {
  std::vector<std::string> lines;
  for (const Header& h : headers) lines.push_back(h.ID + ":" + (h.PrimaryTag ? h.PrimaryTag->ID : "-"));
  return lines;
}

TEST_F(HeaderSliceTest, SlicesWalkTheListByIdBothWays) {
  auto first = ListHeadersSlice(pool(), {}, {}, 3);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  // p03 counts once, with a header per primary link.
  EXPECT_THAT(summary(first->headers), ElementsAre("p01:-", "p02:t1", "p03:t1", "p03:t2"));
  EXPECT_TRUE(first->more);
  auto second = ListHeadersSlice(pool(), {}, after("p03"), 3);
  ASSERT_TRUE(second.has_value());
  EXPECT_THAT(summary(second->headers), ElementsAre("p04:-", "p05:t1", "p06:-"));
  EXPECT_TRUE(second->more);
  // The unpublished p08 is not listed; the list ends exactly at the limit.
  auto last = ListHeadersSlice(pool(), {}, after("p06"), 2);
  ASSERT_TRUE(last.has_value());
  EXPECT_THAT(summary(last->headers), ElementsAre("p07:-", "p09:t2"));
  EXPECT_FALSE(last->more);
  auto back = ListHeadersSlice(pool(), {}, before("p05"), 2);
  ASSERT_TRUE(back.has_value());
  EXPECT_THAT(summary(back->headers), ElementsAre("p03:t1", "p03:t2", "p04:-"));
  EXPECT_TRUE(back->more);
  auto start = ListHeadersSlice(pool(), {}, before("p03"), 5);
  ASSERT_TRUE(start.has_value());
  EXPECT_THAT(summary(start->headers), ElementsAre("p01:-", "p02:t1"));
  EXPECT_FALSE(start->more);
}

TEST_F(HeaderSliceTest, SlicesOfCategoriesAndTags) {
  auto news = ListHeadersSlice(pool(), ListOf{"News", nullptr}, {}, 10);
  ASSERT_TRUE(news.has_value());
  EXPECT_THAT(summary(news->headers), ElementsAre("p02:t1", "p04:-", "p06:-"));
  // Every page linked to the tag, listed or not, each once.
  auto tagged = ListHeadersSlice(pool(), ListOf{"", &t1}, {}, 4);
  ASSERT_TRUE(tagged.has_value());
  EXPECT_THAT(summary(tagged->headers), ElementsAre("p02:t1", "p03:t1", "p03:t2", "p04:-", "p05:t1"));
  EXPECT_TRUE(tagged->more);
  auto rest = ListHeadersSlice(pool(), ListOf{"", &t1}, after("p05"), 4);
  ASSERT_TRUE(rest.has_value());
  EXPECT_THAT(summary(rest->headers), ElementsAre("p06:-", "p07:-", "p08:t1"));
  EXPECT_FALSE(rest->more);
  auto stories = ListHeadersSlice(pool(), ListOf{"Story", &t1}, before("p08"), 1);
  ASSERT_TRUE(stories.has_value());
  EXPECT_THAT(summary(stories->headers), ElementsAre("p07:-"));
  EXPECT_TRUE(stories->more);
  auto none = ListHeadersSlice(pool(), ListOf{"Item", nullptr}, {}, 10);
  ASSERT_TRUE(none.has_value());
  EXPECT_THAT(none->headers, IsEmpty());
  EXPECT_FALSE(none->more);
}

// A search keeps the pages whose name, author, category or primary tag
// holds every word, letter case aside; "%" and "_" are no wildcards.
TEST_F(HeaderSliceTest, SearchesKeepThePagesThatHoldEveryWord) {
  using Words = std::vector<std::string>;
  struct Case {
    Words words;
    const Tag* tag;
    std::vector<std::string> expected;
  };
  for (const Case& c :
       {Case{{"forest"}, nullptr, {"p02:t1", "p03:t1", "p03:t2", "p05:t1"}},
        Case{{"NEWS"}, nullptr, {"p02:t1", "p04:-", "p06:-"}}, Case{{"event", "9"}, nullptr, {"p09:t2"}},
        Case{{"name", "AUTHOR", "location", "5"}, nullptr, {"p05:t1"}}, Case{{"e_1"}, nullptr, {}},
        Case{{"%"}, nullptr, {}}, Case{{"storm"}, &t1, {"p03:t1", "p03:t2"}}}) {
    auto slice = ListHeadersSlice(pool(), ListOf{"", c.tag, c.words}, {}, 10);
    ASSERT_TRUE(slice.has_value()) << slice.error().message;
    EXPECT_EQ(summary(slice->headers), c.expected) << ::testing::PrintToString(c.words);
  }
  const Words nine(9, "a");
  EXPECT_FALSE(ListHeadersSlice(pool(), ListOf{"", nullptr, nine}, {}, 10).has_value());
}

TEST_F(HeaderSliceTest, NewestPagesComeFirstTiesById) {
  auto newest = ListNewestHeaders(pool(), {}, 4);
  ASSERT_TRUE(newest.has_value()) << newest.error().message;
  EXPECT_THAT(summary(*newest), ElementsAre("p09:t2", "p07:-", "p05:t1", "p06:-"));
  auto tagged = ListNewestHeaders(pool(), ListOf{"", &t1}, 4);
  ASSERT_TRUE(tagged.has_value());
  EXPECT_THAT(summary(*tagged), ElementsAre("p08:t1", "p07:-", "p05:t1", "p06:-"));
  auto old = ListNewestHeaders(pool(), ListOf{"Story", &t1}, 10);
  ASSERT_TRUE(old.has_value());
  EXPECT_THAT(summary(*old), ElementsAre("p07:-", "p05:t1", "p03:t1", "p03:t2"));
}

TEST_F(HeaderSliceTest, LengthCountsTheListsPages) {
  // Eight listed pages, p03 with two primary links; t1 is on seven pages
  // (p04 twice, p08 unpublished), three of them stories.
  struct Case {
    ListOf list;
    std::size_t n;
    bool longer;
  };
  for (const Case& c : {Case{{}, 7, true}, Case{{}, 8, false}, Case{ListOf{"News", nullptr}, 2, true},
                        Case{ListOf{"News", nullptr}, 3, false}, Case{ListOf{"", &t1}, 6, true},
                        Case{ListOf{"", &t1}, 7, false}, Case{ListOf{"Story", &t1}, 2, true},
                        Case{ListOf{"Story", &t1}, 3, false}, Case{ListOf{"Item", nullptr}, 0, false}}) {
    auto longer = ListLongerThan(pool(), c.list, c.n);
    ASSERT_TRUE(longer.has_value()) << longer.error().message;
    EXPECT_EQ(*longer, c.longer) << c.list.category << " " << (c.list.tag != nullptr) << " " << c.n;
  }
}

}  // namespace
}  // namespace model
