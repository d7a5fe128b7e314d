// The disabled tags and the tag counts, read alone and shared by callers
// that ask at once.
#include "model/tag_index.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "support/db/test_db.h"

namespace {

class TagIndexTest : public support::db::DatabaseTest {};

using IDs = std::vector<std::string>;

TEST_F(TagIndexTest, DisabledIdsComeInByteOrder) {
  Run("INSERT INTO tag (id, type, name, disabled) VALUES ('b', 'Event', 'B', 1), ('a', 'Event', 'A', 0), "
      "('B', 'Event', 'C', 1), ('c', 'Event', 'D', 1)");
  auto ids = model::DisabledTagIDs(pool());
  ASSERT_TRUE(ids) << ids.error().message;
  EXPECT_EQ(*ids, (IDs{"B", "b", "c"}));
}

// Many callers at once all get the ids as they are when they ask, and a
// change made before a caller asks is always seen by it.
TEST_F(TagIndexTest, CallersAtOnceShareReadsButNeverAnOlderOne) {
  Run("INSERT INTO tag (id, type, name, disabled) VALUES ('t1', 'Event', 'A', 1), ('t2', 'Event', 'B', 0)");
  std::atomic<int> wrong{0};
  std::mutex mu;
  std::string firstWrong;
  platform::mysql::Pool& db = pool();  // made once, before the threads
  model::TagIDRuns runs;
  std::vector<std::thread> callers;
  for (int t = 0; t < 16; ++t)
    callers.emplace_back([&] {
      for (int i = 0; i < 40; ++i) {
        auto ids = model::SharedDisabledTagIDs(db, runs);
        if (!ids || *ids != IDs{"t1"}) {
          ++wrong;
          std::lock_guard lock(mu);
          if (firstWrong.empty()) firstWrong = ids ? std::to_string(ids->size()) + " ids" : ids.error().message;
        }
      }
    });
  for (auto& c : callers) c.join();
  EXPECT_EQ(wrong.load(), 0) << firstWrong;

  Run("UPDATE tag SET disabled = 1 WHERE id = 't2'");
  auto ids = model::SharedDisabledTagIDs(db, runs);
  ASSERT_TRUE(ids) << ids.error().message;
  EXPECT_EQ(*ids, (IDs{"t1", "t2"}));
}

TEST_F(TagIndexTest, CountsEnabledTagsPagesOnceEachByTypeAndName) {
  Run(R"sql(
INSERT INTO tag (id, type, name, disabled) VALUES ('t1', 'Location', 'Mill', 0), ('t2', 'Event', 'Fair', 0),
  ('t3', 'Event', 'Gone', 1), ('t4', 'Event', 'Bell', 0);
INSERT INTO page (id, name, author, category, fictional_date, publish_date, edit_date) VALUES
  ('p1', 'a', 'x', 'Story', NOW(), NOW(), NOW()), ('p2', 'b', 'x', 'News', NOW(), NOW(), NOW());
INSERT INTO page_tag (page_id, tag_id, `primary`) VALUES ('p1', 't2', 1), ('p1', 't2', 0), ('p2', 't2', 0),
  ('p1', 't3', 0), ('missing', 't1', 0);
)sql");
  auto tags = model::ListTagCounts(pool());
  ASSERT_TRUE(tags) << tags.error().message;
  std::vector<std::pair<std::string, std::int64_t>> got;
  for (const auto& t : *tags) got.emplace_back(t.Tag.Type + "/" + t.Tag.Name, t.Pages);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::int64_t>>{
                     {"Event/Bell", 0}, {"Event/Fair", 2}, {"Location/Mill", 0}}));
}

}  // namespace
