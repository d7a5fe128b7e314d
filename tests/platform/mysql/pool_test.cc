// The pool against the private MariaDB server: arguments as text, the row
// reading rule, errors passed through, connections released and replaced.
#include "platform/mysql/pool.h"

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/db/test_db.h"

namespace platform::mysql {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class PoolTest : public support::db::DatabaseTest {
 protected:
  // The only row of a query, read into texts.
  std::vector<std::string> row(std::string_view sql, std::vector<std::string> args = {}) {
    auto rows = pool().Query(sql, std::move(args));
    EXPECT_TRUE(rows.has_value()) << rows.error().message;
    if (!rows) return {};
    std::vector<std::string> values(rows->Columns());
    EXPECT_TRUE(rows->Next().value_or(false));
    Result<void> scanned;
    if (values.size() == 1) scanned = rows->Scan(values[0]);
    if (values.size() == 2) scanned = rows->Scan(values[0], values[1]);
    if (values.size() == 3) scanned = rows->Scan(values[0], values[1], values[2]);
    EXPECT_TRUE(scanned.has_value()) << scanned.error().message;
    EXPECT_EQ(rows->Next().value_or(true), false);
    return values;
  }

  std::string count(std::string_view table) {
    return row(std::string("SELECT COUNT(*) FROM ") + std::string(table)).at(0);
  }

  // Runs `work` on another thread and fails instead of hanging when it does
  // not finish: a connection that is never handed back makes the next
  // statement wait for ever.
  template <class F>
  void withinSeconds(int seconds, F work) {
    auto done = std::async(std::launch::async, work);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(seconds)), std::future_status::ready)
        << "the statement waited for a connection that was never released";
    done.get();
  }

  // Kills a connection and waits until the server has let go of it: KILL
  // returns before the killed thread has finished closing, and a client
  // that looks at the socket before then still sees a live connection.
  void kill(const std::string& id) {
    Run("KILL CONNECTION " + id);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (row("SELECT COUNT(*) FROM information_schema.processlist WHERE id = ?", {id}) !=
               std::vector<std::string>{"0"} &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  unsigned connectionsToThisDatabase() {
    auto counted = row("SELECT COUNT(*) FROM information_schema.processlist WHERE db = ?", {db().Name()});
    return counted.empty() ? 0 : static_cast<unsigned>(std::stoul(counted[0]));
  }
};

TEST_F(PoolTest, ArgumentsAreBoundAsText) {
  auto values = row("SELECT ?, CONCAT(?, '|'), ? + 1", {"it's \"x\" \\ ?", "", "41"});
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], "it's \"x\" \\ ?");
  EXPECT_EQ(values[1], "|");
  EXPECT_EQ(values[2], "42");
}

TEST_F(PoolTest, WrongNumberOfArgumentsFails) {
  auto rows = pool().Query("SELECT ?", {"a", "b"});
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().message, "mysql: the statement takes 1 arguments but 2 were given");
  auto exec = pool().Exec("DO ?", {});
  ASSERT_FALSE(exec.has_value());
  EXPECT_EQ(exec.error().message, "mysql: the statement takes 1 arguments but 0 were given");
}

TEST_F(PoolTest, ServerErrorsCarryTheClientMessage) {
  auto missing = pool().Query("SELECT * FROM nowhere");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "Table '" + db().Name() + ".nowhere' doesn't exist");

  auto syntax = pool().Exec("SELEKT 1");
  ASSERT_FALSE(syntax.has_value());
  EXPECT_THAT(syntax.error().message, StartsWith("You have an error in your SQL syntax"));

  ASSERT_TRUE(pool().Exec("INSERT INTO user (id, role) VALUES ('a', 'member')").has_value());
  auto duplicate = pool().Exec("INSERT INTO user (id, role) VALUES (?, 'member')", {"a"});
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(duplicate.error().message, "Duplicate entry 'a' for key 'PRIMARY'");
}

TEST_F(PoolTest, ExecReportsAffectedRows) {
  auto inserted = pool().Exec("INSERT INTO user (id, role) VALUES ('a', 'x'), ('b', 'x'), ('c', 'y')");
  ASSERT_TRUE(inserted.has_value()) << inserted.error().message;
  EXPECT_EQ(*inserted, 3u);
  EXPECT_EQ(pool().Exec("UPDATE user SET role = ? WHERE role = ?", {"z", "x"}).value_or(0), 2u);
  // Rows that already hold the new value are not counted as changed.
  EXPECT_EQ(pool().Exec("UPDATE user SET role = 'z' WHERE role = 'z'").value_or(9), 0u);
  EXPECT_EQ(pool().Exec("DELETE FROM user WHERE id = ?", {"nobody"}).value_or(9), 0u);
  EXPECT_EQ(pool().Exec("DELETE FROM user WHERE id = ?", {"c"}).value_or(0), 1u);
}

TEST_F(PoolTest, EmojiRoundTrip) {
  const std::string name = "🐉 Dragon's <Lair> Café";
  ASSERT_TRUE(pool().Exec("INSERT INTO tag (id, type, name) VALUES ('t', 'Location', ?)", {name}));
  auto values = row("SELECT name, CHAR_LENGTH(name) FROM tag WHERE id = 't'");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0], name);
  EXPECT_EQ(values[1], "22");  // the dragon is one character, not four bytes of garbage
  // Emoji are told apart, so a lookup by name finds the one tag.
  ASSERT_TRUE(
      pool().Exec("INSERT INTO tag (id, type, name) VALUES ('u', 'Location', ?)", {"🦄 Dragon's <Lair> Café"}));
  EXPECT_EQ(row("SELECT id FROM tag WHERE name = ?", {name}), std::vector<std::string>({"t"}));
}

TEST_F(PoolTest, DatesArriveAsText) {
  // The text the server itself writes for each value.
  Run("CREATE TABLE d (n INT PRIMARY KEY, a DATETIME, b DATETIME(1), c DATETIME(6), d DATE,"
      " t TIME(2), s TIMESTAMP NULL);"
      "INSERT INTO d VALUES"
      " (1, '2017-03-09 18:30:00', '2017-03-09 18:30:00.5', '2017-03-09 18:30:00.123456',"
      "  '2017-03-09', '-838:59:59.25', '2017-03-09 18:30:00'),"
      " (2, '0000-00-00 00:00:00', '0000-00-00 00:00:00', '9999-12-31 23:59:59.000001',"
      "  '0000-00-00', '07:05:00', NULL),"
      " (3, '0001-01-01 00:00:00', '2000-02-29 00:00:00.96', '1204-04-13 06:00:00.100000',"
      "  '1204-04-13', '100:00:00', '1999-12-31 23:59:59')");
  auto expected = pool().Query("SELECT CONCAT_WS('|', a, b, c, d, t, IFNULL(s, 'null')) FROM d ORDER BY n");
  ASSERT_TRUE(expected.has_value()) << expected.error().message;
  auto rows = pool().Query("SELECT a, b, c, d, t, s FROM d ORDER BY n");
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  int read = 0;
  while (rows->Next().value_or(false)) {
    ASSERT_TRUE(expected->Next().value_or(false));
    std::string server;
    ASSERT_TRUE(expected->Scan(server).has_value());
    std::string a, b, c, d, t, s = "null";
    (void)rows->Scan(a, b, c, d, t, s);  // stops at the NULL timestamp
    EXPECT_EQ(a + "|" + b + "|" + c + "|" + d + "|" + t + "|" + s, server);
    ++read;
  }
  EXPECT_EQ(read, 3);
  // A date is no boolean.
  auto again = pool().Query("SELECT d FROM d WHERE n = 1");
  ASSERT_TRUE(again.has_value() && again->Next().value_or(false));
  bool flag = false;
  auto scanned = again->Scan(flag);
  ASSERT_FALSE(scanned.has_value());
  EXPECT_EQ(scanned.error().message, "mysql: column 1 (d) holds \"2017-03-09\", not a boolean 0 or 1");
}

TEST_F(PoolTest, DatesOfExpressionsArriveAsText) {
  auto rows = pool().Query(
      "SELECT CAST('2017-03-09 18:30:00.5' AS DATETIME(1)), CAST(? AS DATE),"
      " ADDTIME(CAST('2017-03-09 18:30:00' AS DATETIME), '00:00:00.25'),"
      " CAST('2017-03-09 18:30:00' AS DATETIME)",
      {"2017-03-09"});
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  ASSERT_TRUE(rows->Next().value_or(false));
  std::string a, b, c, d;
  ASSERT_TRUE(rows->Scan(a, b, c, d).has_value());
  EXPECT_EQ(a, "2017-03-09 18:30:00.5");
  EXPECT_EQ(b, "2017-03-09");
  EXPECT_EQ(c, "2017-03-09 18:30:00.25");
  EXPECT_EQ(d, "2017-03-09 18:30:00");
}

TEST_F(PoolTest, LongValuesAreReadWhole) {
  // Each row outgrows the buffers that the rows before it left.
  Run("CREATE TABLE big (n INT PRIMARY KEY, body MEDIUMTEXT, tail VARCHAR(10));"
      "INSERT INTO big VALUES (1, 'short', 'a'), (2, REPEAT('x', 5000), 'b'),"
      " (3, REPEAT('y', 300000), 'c'), (4, '', 'd'), (5, REPEAT('z', 70000), 'e')");
  auto rows = pool().Query("SELECT body, tail FROM big ORDER BY n");
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  std::vector<std::pair<std::string, std::string>> read;
  for (;;) {
    auto more = rows->Next();
    ASSERT_TRUE(more.has_value()) << more.error().message;
    if (!*more) break;
    std::string body, tail;
    ASSERT_TRUE(rows->Scan(body, tail).has_value());
    read.emplace_back(body, tail);
  }
  ASSERT_EQ(read.size(), 5u);
  EXPECT_EQ(read[0], (std::pair<std::string, std::string>("short", "a")));
  EXPECT_EQ(read[1].first, std::string(5000, 'x'));
  EXPECT_EQ(read[2].first, std::string(300000, 'y'));
  EXPECT_EQ(read[3].first, "");
  EXPECT_EQ(read[4].first, std::string(70000, 'z'));
  EXPECT_EQ(read[4].second, "e");
}

// The row-reading rule: a NULL, or a value other than 0 and 1 for a boolean,
// stops the reading at that column.
struct ScanCase {
  std::string name;
  std::string select;  // three columns: text, boolean, text
  int stored;          // how many targets were written
  std::string first, third;
  bool flag;
  std::string error;  // empty when Scan succeeds
};

class RowReading : public PoolTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(RowReading, StopsAtTheFirstUnstorableColumn) {
  const ScanCase& c = GetParam();
  auto rows = pool().Query("SELECT " + c.select);
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  ASSERT_TRUE(rows->Next().value_or(false));
  std::string first = "untouched", third = "untouched";
  bool flag = true;
  auto scanned = rows->Scan(first, flag, third);
  if (c.error.empty()) {
    ASSERT_TRUE(scanned.has_value()) << scanned.error().message;
  } else {
    ASSERT_FALSE(scanned.has_value());
    EXPECT_EQ(scanned.error().message, c.error);
  }
  EXPECT_EQ(first, c.stored >= 1 ? c.first : "untouched");
  EXPECT_EQ(flag, c.stored >= 2 ? c.flag : true);
  EXPECT_EQ(third, c.stored >= 3 ? c.third : "untouched");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowReading,
    ::testing::Values(
        ScanCase{"all_stored", "'a' AS x, 0 AS y, 'c' AS z", 3, "a", "c", false, ""},
        ScanCase{"true_flag", "'' AS x, 1 AS y, '' AS z", 3, "", "", true, ""},
        ScanCase{"flag_from_text", "'a' AS x, '1' AS y, 'c' AS z", 3, "a", "c", true, ""},
        ScanCase{"null_first", "NULL AS x, 0 AS y, 'c' AS z", 0, "", "", false, "mysql: column 1 (x) is NULL"},
        ScanCase{"null_flag", "'a' AS x, NULL AS y, 'c' AS z", 1, "a", "", false, "mysql: column 2 (y) is NULL"},
        ScanCase{"flag_two", "'a' AS x, 2 AS y, 'c' AS z", 1, "a", "", false,
                 "mysql: column 2 (y) holds \"2\", not a boolean 0 or 1"},
        ScanCase{"flag_negative", "'a' AS x, -5 AS y, 'c' AS z", 1, "a", "", false,
                 "mysql: column 2 (y) holds \"-5\", not a boolean 0 or 1"},
        ScanCase{"flag_word", "'a' AS x, 'true' AS y, 'c' AS z", 1, "a", "", false,
                 "mysql: column 2 (y) holds \"true\", not a boolean 0 or 1"},
        ScanCase{"null_last", "'a' AS x, 1 AS y, NULL AS z", 2, "a", "", true, "mysql: column 3 (z) is NULL"}),
    [](const auto& info) { return info.param.name; });

TEST_F(PoolTest, ScanChecksTheTargets) {
  auto rows = pool().Query("SELECT 'a', 'b'");
  ASSERT_TRUE(rows.has_value());
  std::string a = "untouched";
  auto early = rows->Scan(a);
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error().message, "mysql: Scan called without a current row");
  ASSERT_TRUE(rows->Next().value_or(false));
  auto scanned = rows->Scan(a);
  ASSERT_FALSE(scanned.has_value());
  EXPECT_EQ(scanned.error().message, "mysql: the result has 2 columns but Scan was given 1 targets");
  EXPECT_EQ(a, "untouched");
}

TEST_F(PoolTest, StatementWithoutResultHasNoRows) {
  auto rows = pool().Query("DO 1");
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  EXPECT_EQ(rows->Columns(), 0u);
  EXPECT_EQ(rows->Next().value_or(true), false);
}

TEST_F(PoolTest, ResultBrokenOffMidwayIsAnError) {
  // Row 400 fails on the server after hundreds of rows have been sent.
  platform::mysql::Options options = db().PoolOptions();
  options.maxConnections = 1;
  Pool one(options);
  auto rows = one.Query("SELECT seq, IF(seq = 400, (SELECT 1 UNION SELECT 2), REPEAT('x', 1000)) FROM seq_1_to_1000");
  ASSERT_TRUE(rows.has_value()) << rows.error().message;
  int read = 0;
  Result<bool> more;
  while ((more = rows->Next()) && *more) ++read;
  ASSERT_FALSE(more.has_value()) << "a broken result ended as if complete after " << read;
  EXPECT_EQ(more.error().message, "Subquery returns more than 1 row");
  EXPECT_GT(read, 0);
  EXPECT_LT(read, 400);
  // The error sticks, and the connection serves the next statement.
  EXPECT_FALSE(rows->Next().has_value());
  withinSeconds(10, [&] {
    auto next = one.Query("SELECT 7");
    ASSERT_TRUE(next.has_value()) << next.error().message;
    ASSERT_TRUE(next->Next().value_or(false));
  });
}

TEST_F(PoolTest, ResultsReleaseTheirConnectionOnEveryWayOut) {
  platform::mysql::Options options = db().PoolOptions();
  options.maxConnections = 1;
  Pool one(options);
  withinSeconds(10, [&] {
    // Dropped after the first of many rows: the rest is discarded, and the
    // one connection runs the next statement in sync.
    {
      auto rows = one.Query("SELECT seq, REPEAT('x', 500) FROM seq_1_to_5000");
      ASSERT_TRUE(rows.has_value());
      ASSERT_TRUE(rows->Next().value_or(false));
    }
    // Dropped before any row was read.
    { ASSERT_TRUE(one.Query("SELECT seq FROM seq_1_to_100").has_value()); }
    // Read to the end, then still held while the next statement runs.
    auto held = one.Query("SELECT 1");
    ASSERT_TRUE(held.has_value());
    while (held->Next().value_or(false)) {
    }
    // A failed statement hands its connection back too.
    ASSERT_FALSE(one.Query("SELECT * FROM nowhere").has_value());
    ASSERT_FALSE(one.Exec("SELECT ?", {}).has_value());
    // A result set run for its effect.
    EXPECT_TRUE(one.Exec("SELECT seq FROM seq_1_to_3000").has_value());
    auto last = one.Query("SELECT ?", {"done"});
    ASSERT_TRUE(last.has_value()) << last.error().message;
    ASSERT_TRUE(last->Next().value_or(false));
    std::string value;
    ASSERT_TRUE(last->Scan(value).has_value());
    EXPECT_EQ(value, "done");
  });
}

TEST_F(PoolTest, ManyThreadsShareABoundedPool) {
  platform::mysql::Options options = db().PoolOptions();
  options.maxConnections = 4;
  Pool shared(options);
  std::atomic<int> good{0};
  std::vector<std::string> failures;
  std::mutex failuresMutex;
  std::vector<std::thread> threads;
  for (int t = 0; t < 24; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        std::string expected = std::to_string(t * 1000 + i);
        auto rows = shared.Query("SELECT ?, CONNECTION_ID() FROM seq_1_to_3", {expected});
        std::string value, connection;
        int seen = 0;
        while (rows && rows->Next().value_or(false) && rows->Scan(value, connection)) ++seen;
        if (rows && seen == 3 && value == expected) {
          ++good;
        } else {
          std::lock_guard lock(failuresMutex);
          failures.push_back(rows ? "bad rows for " + expected : rows.error().message);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 24 * 40);
  EXPECT_THAT(failures, ::testing::IsEmpty());
  // The admin connection and the fixture's pool stay out of the count: the
  // shared pool's connections are the ones on this database beyond those.
  EXPECT_LE(connectionsToThisDatabase(), 4u + 1u + 1u);
}

TEST_F(PoolTest, CreatingAPoolDoesNotConnect) {
  platform::mysql::Options nowhere = db().PoolOptions();
  nowhere.port = 1;  // nothing listens there
  Pool pool(nowhere);
  auto rows = pool.Query("SELECT 1");
  ASSERT_FALSE(rows.has_value());
  // The client's text with the connect's own error number (ECONNREFUSED).
  EXPECT_EQ(rows.error().message, "Can't connect to server on '127.0.0.1' (111)");

  platform::mysql::Options wrong = db().PoolOptions();
  wrong.password = "not the password";
  auto denied = Pool(wrong).Exec("DO 1");
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(denied.error().message, "Access denied for user '" + wrong.user + "'@'127.0.0.1' (using password: YES)");
}

TEST_F(PoolTest, CredentialsArePassedAsTheyAre) {
  // Characters that break a data source name pasted together as text.
  const std::string user = "we:ird@user/";
  const std::string password = "p@ss/w:rd?#'\"";
  Run("CREATE USER 'we:ird@user/'@'127.0.0.1' IDENTIFIED BY 'p@ss/w:rd?#\\'\"'");
  Run("GRANT SELECT ON `" + db().Name() + "`.* TO 'we:ird@user/'@'127.0.0.1'");
  platform::mysql::Options options = db().PoolOptions();
  options.user = user;
  options.password = password;
  {
    Pool theirs(options);
    auto rows = theirs.Query("SELECT CURRENT_USER(), DATABASE()");
    ASSERT_TRUE(rows.has_value()) << rows.error().message;
    ASSERT_TRUE(rows->Next().value_or(false));
    std::string who, where;
    ASSERT_TRUE(rows->Scan(who, where).has_value());
    EXPECT_EQ(who, user + "@127.0.0.1");
    EXPECT_EQ(where, db().Name());
  }
  Run("DROP USER 'we:ird@user/'@'127.0.0.1'");
}

// The server's id of the connection a one-connection pool holds.
std::string connectionOf(Pool& one) {
  auto rows = one.Query("SELECT CONNECTION_ID()");
  std::string id;
  if (rows && rows->Next().value_or(false)) (void)rows->Scan(id);
  return id;
}

TEST_F(PoolTest, KilledIdleConnectionIsReplaced) {
  Run("CREATE TABLE w (n INT)");
  platform::mysql::Options options = db().PoolOptions();
  options.maxConnections = 1;
  Pool one(options);
  auto connectionID = [&] { return connectionOf(one); };
  std::string first = connectionID();
  ASSERT_FALSE(first.empty());
  kill(first);
  auto inserted = one.Exec("INSERT INTO w VALUES (1)");
  ASSERT_TRUE(inserted.has_value()) << inserted.error().message;
  EXPECT_EQ(count("w"), "1");

  std::string second = connectionID();
  EXPECT_NE(second, first);
  kill(second);
  std::string third = connectionID();
  EXPECT_FALSE(third.empty());
  EXPECT_NE(third, second);
}

TEST_F(PoolTest, WriteCutOffMidwayIsNotRunAgain) {
  // The connection dies while the insert runs: the client cannot know
  // whether it was applied, so the pool reports the loss instead of
  // inserting a second time.
  Run("CREATE TABLE w (n INT)");
  platform::mysql::Options options = db().PoolOptions();
  options.maxConnections = 1;
  Pool one(options);
  auto connectionID = [&] { return connectionOf(one); };
  std::string victim = connectionID();
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Run("KILL CONNECTION " + victim);
  });
  auto inserted = one.Exec("INSERT INTO w SELECT SLEEP(3)");
  killer.join();
  ASSERT_FALSE(inserted.has_value());
  EXPECT_EQ(inserted.error().message, "Lost connection to server during query");
  EXPECT_EQ(count("w"), "0");
  // Nor is a read cut off the same way: it went out, and may have run.
  Run("CREATE SEQUENCE runs");
  victim = connectionID();
  std::thread readKiller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Run("KILL CONNECTION " + victim);
  });
  auto read = one.Query("SELECT NEXTVAL(runs), SLEEP(3)");
  readKiller.join();
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "Lost connection to server during query");
  EXPECT_EQ(row("SELECT NEXTVAL(runs)"), std::vector<std::string>{"2"}) << "the read ran twice";
}

TEST_F(PoolTest, ReadThatOutlastsTheReadTimeoutIsNotRunAgain) {
  // A sequence counts the runs whether or not a run's result was read.
  Run("CREATE SEQUENCE runs");
  platform::mysql::Options options = db().PoolOptions();
  options.readTimeout = std::chrono::seconds(1);
  Pool impatient(options);
  auto read = impatient.Query("SELECT NEXTVAL(runs), SLEEP(4)");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().message, "Lost connection to server during query");
  EXPECT_EQ(row("SELECT NEXTVAL(runs)"), std::vector<std::string>{"2"}) << "the read ran twice";
  // The pool goes on with a new connection.
  auto next = impatient.Query("SELECT 'next'");
  ASSERT_TRUE(next.has_value()) << next.error().message;
}

TEST_F(PoolTest, WaitingForAConnectionIsBounded) {
  platform::mysql::Options options = db().PoolOptions();
  options.maxConnections = 1;
  options.acquireTimeout = std::chrono::milliseconds(200);
  Pool one(options);
  auto held = one.Query("SELECT 1");
  ASSERT_TRUE(held.has_value()) << held.error().message;

  // A statement that needs a connection while the only one is held fails
  // once the wait is over, whichever way it would have run.
  withinSeconds(10, [&] {
    auto query = one.Query("SELECT 2");
    ASSERT_FALSE(query.has_value());
    EXPECT_EQ(query.error().message, "mysql: no database connection became free within 200 ms (all 1 are busy)");
    auto exec = one.Exec("DO 1");
    ASSERT_FALSE(exec.has_value());
    EXPECT_EQ(exec.error().message, query.error().message);
  });

  // A connection handed back in time goes to the one waiting for it.
  options.acquireTimeout = std::chrono::hours(1);
  Pool handed(options);
  auto holder = std::make_optional(handed.Query("SELECT 'held'"));
  ASSERT_TRUE(holder->has_value());
  auto waiter = std::async(std::launch::async, [&] { return handed.Query("SELECT 'waited'"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  holder.reset();
  ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto waited = waiter.get();
  ASSERT_TRUE(waited.has_value()) << waited.error().message;
}

}  // namespace
}  // namespace platform::mysql
