// Concurrent requests for the same list, against the private MariaDB
// server. A list statement is held up in the server by a table lock that
// the test takes, so that the test decides when a run ends; the server's
// process list shows which runs have been sent.
#include "model/header.h"

#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/db/test_db.h"

namespace model {
namespace {

using platform::Result;

class SharedLists : public support::db::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    monitor_ = std::make_unique<platform::mysql::Pool>(db().PoolOptions());
    page("p1");
    page("p2");
  }

  void page(std::string_view id) {
    Run(
        fmt::format("INSERT INTO page (id, name, author, category, fictional_date, publish_date, edit_date,"
                    " dated, `specific`, published, unlisted, content) VALUES ('{}', 'Name', 'Author', 'Story',"
                    " '1204-04-13 06:00:00', '2017-03-09 18:30:00', '2018-01-02 03:04:05', true, false, true,"
                    " false, '')",
                    id));
  }

  // The server's query ids of the list statements of this database that
  // are held by the lock, in the order they were sent.
  std::vector<std::string> running() {
    std::vector<std::string> ids;
    auto rows = monitor_->Query(
        "SELECT QUERY_ID FROM information_schema.PROCESSLIST WHERE DB = ? AND INFO LIKE 'SELECT page.id%'"
        " AND STATE LIKE 'Waiting for table%' ORDER BY QUERY_ID",
        {db().Name()});
    EXPECT_TRUE(rows.has_value()) << rows.error().message;
    if (!rows) return ids;
    for (;;) {
      auto more = rows->Next();
      if (!more || !*more) break;
      std::string id;
      (void)rows->Scan(id);
      ids.push_back(id);
    }
    return ids;
  }

  // Waits until n list statements have been sent and are held by the lock;
  // a held statement ends by the pool's read timeout, so waiting longer
  // than that can only hang the test.
  std::vector<std::string> waitForRunning(std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + db().PoolOptions().readTimeout;
    for (;;) {
      auto ids = running();
      if (ids.size() >= n) return ids;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "only " << ids.size() << " of " << n << " list statements were seen running";
        return ids;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  void waitForWaiting(std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (runs_.Waiting() != n) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << runs_.Waiting() << " requests wait for a next run, not " << n;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::future<Result<HeaderList>> list() {
    return std::async(std::launch::async, [this] { return ListHeaders(pool(), runs_); });
  }

  void kill(const std::string& queryID) { ASSERT_TRUE(monitor_->Exec("KILL QUERY ID " + queryID).has_value()); }

  std::unique_ptr<platform::mysql::Pool> monitor_;
  HeaderRuns runs_;
};

std::size_t count(const Result<HeaderList>& r) {
  EXPECT_TRUE(r.has_value()) << r.error().message;
  return r ? r->size() : 0;
}

TEST_F(SharedLists, RequestsArrivingDuringARunShareTheNextRunNeverTheOneSentBefore) {
  Run("LOCK TABLES page WRITE");
  auto first = list();
  waitForRunning(1);
  // Written after the first run was sent: the requests that arrive now must
  // see it.
  page("p3");
  auto second = list();
  auto third = list();
  waitForWaiting(2);
  Run("UNLOCK TABLES");

  auto a = first.get(), b = second.get(), c = third.get();
  EXPECT_EQ(count(b), 3u);
  EXPECT_EQ(count(c), 3u);
  ASSERT_TRUE(a && b && c);
  EXPECT_TRUE(b->SameRun(*c)) << "both arrived while the first run was on its way";
  EXPECT_FALSE(a->SameRun(*b)) << "a run sent before a request arrived is never shared with it";
  EXPECT_EQ(runs_.Waiting(), 0u);

  // Once no run is on its way, a request sends its own at once.
  auto alone = ListHeaders(pool(), runs_);
  EXPECT_EQ(count(alone), 3u);
  EXPECT_FALSE(alone->SameRun(*b));
}

TEST_F(SharedLists, AFailedRunAnswersEveryoneWhoWaitedForItWithItsError) {
  Run("LOCK TABLES page WRITE");
  auto first = list();
  auto ahead = waitForRunning(1);
  auto second = list();
  auto third = list();
  waitForWaiting(2);

  kill(ahead[0]);
  auto a = first.get();
  ASSERT_FALSE(a.has_value());
  EXPECT_NE(a.error().message.find("interrupted"), std::string::npos) << a.error().message;

  // The next run goes out once the first is done, and is held in turn.
  std::vector<std::string> next = waitForRunning(1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((next.empty() || next[0] == ahead[0]) && std::chrono::steady_clock::now() < deadline) next = running();
  ASSERT_FALSE(next.empty() || next[0] == ahead[0]) << "the next run did not go out";
  kill(next[0]);
  auto b = second.get(), c = third.get();
  ASSERT_FALSE(b.has_value());
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(b.error().message, c.error().message);
  EXPECT_NE(b.error().message.find("interrupted"), std::string::npos) << b.error().message;
  Run("UNLOCK TABLES");

  EXPECT_EQ(count(ListHeaders(pool(), runs_)), 2u) << "a failure is not kept for later requests";
}

TEST_F(SharedLists, AStalledRunDoesNotHoldTheRequestsBehindIt) {
  Run("LOCK TABLES page WRITE");
  auto first = list();
  waitForRunning(1);
  auto second = list();
  // The second request sends its own run while the first is still held.
  waitForRunning(2);
  EXPECT_EQ(runs_.Waiting(), 0u);
  Run("UNLOCK TABLES");
  auto a = first.get(), b = second.get();
  EXPECT_EQ(count(a), 2u);
  EXPECT_EQ(count(b), 2u);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->SameRun(*b));
}

TEST_F(SharedLists, ListsOfOtherArgumentsDoNotWaitForEachOther) {
  Run("INSERT INTO tag (id, type, name, disabled) VALUES ('t1', 'Location', 'Quay', false)");
  Run("INSERT INTO page_tag (page_id, tag_id, `primary`) VALUES ('p1', 't1', true)");
  Run("LOCK TABLES page WRITE");
  auto stories = std::async(std::launch::async, [this] { return ListHeadersByCategory(pool(), runs_, "Story"); });
  waitForRunning(1);
  // Another category and a tag list go out beside it, at once: none of them
  // is left waiting for a next run.
  auto items = std::async(std::launch::async, [this] { return ListHeadersByCategory(pool(), runs_, "Item"); });
  Tag quay{"t1", "Location", "Quay"};
  auto tagged = std::async(std::launch::async, [&] { return ListHeadersByTag(pool(), runs_, "", &quay); });
  waitForRunning(3);
  EXPECT_EQ(runs_.Waiting(), 0u);
  Run("UNLOCK TABLES");
  EXPECT_EQ(count(stories.get()), 2u);
  EXPECT_EQ(count(items.get()), 0u);
  EXPECT_EQ(count(tagged.get()), 1u);
}

}  // namespace
}  // namespace model
