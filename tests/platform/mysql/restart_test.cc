// The database server goes away under a running pool and comes back: the
// statements in between fail with the client's message, and the pool serves
// again afterwards without being made anew.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/mysql/pool.h"
#include "support/db/test_db.h"

namespace platform::mysql {
namespace {

using ::testing::StartsWith;

Result<std::string> one(Pool& pool, std::string_view sql) {
  auto rows = pool.Query(sql);
  if (!rows) return std::unexpected(rows.error());
  auto next = rows->Next();
  if (!next) return std::unexpected(next.error());
  std::string value;
  if (*next) (void)rows->Scan(value);
  return value;
}

TEST(ServerRestart, StatementsFailWhileDownAndSucceedOnceBack) {
  // A server of this test's own: stopping the shared one would break the
  // tests that run beside this one.
  auto server = support::db::OwnServer::Start();
  ASSERT_TRUE(server.has_value()) << server.error().message;
  auto db = support::db::Database::Create((*server)->Address());
  ASSERT_TRUE(db.has_value()) << db.error().message;
  Options options = (*db)->PoolOptions();
  options.maxConnections = 4;
  Pool pool(options);

  // Several connections open and idle when the server goes.
  {
    auto a = pool.Query("SELECT 1");
    auto b = pool.Query("SELECT 2");
    auto c = pool.Query("SELECT 3");
    ASSERT_TRUE(a && b && c);
  }
  ASSERT_EQ(one(pool, "SELECT 'up'").value_or(""), "up");
  ASSERT_TRUE(pool.Exec("INSERT INTO user (id, role) VALUES ('before', 'member')"));

  ASSERT_TRUE(support::db::StopServer((*server)->Address()));
  for (int i = 0; i < 6; ++i) {
    auto read = one(pool, "SELECT 'down'");
    ASSERT_FALSE(read.has_value()) << "a read succeeded with the server stopped";
    EXPECT_THAT(read.error().message, StartsWith("Can't connect to server on '127.0.0.1'"));
  }
  auto write = pool.Exec("INSERT INTO user (id, role) VALUES ('during', 'member')");
  ASSERT_FALSE(write.has_value());
  EXPECT_THAT(write.error().message, StartsWith("Can't connect to server on '127.0.0.1'"));

  ASSERT_TRUE(support::db::StartServer((*server)->Address()));
  EXPECT_EQ(one(pool, "SELECT 'back'").value_or("failed"), "back");
  auto inserted = pool.Exec("INSERT INTO user (id, role) VALUES ('after', 'member')");
  ASSERT_TRUE(inserted.has_value()) << inserted.error().message;
  EXPECT_EQ(one(pool, "SELECT GROUP_CONCAT(id ORDER BY id) FROM user").value_or(""), "after,before");

  // Connections that were open before a restart are replaced as well: four
  // at once need every slot of the pool.
  {
    std::vector<Rows> held;
    for (int i = 0; i < 4; ++i) {
      auto rows = pool.Query("SELECT 1");
      ASSERT_TRUE(rows.has_value()) << rows.error().message;
      held.push_back(std::move(*rows));
    }
  }
  ASSERT_TRUE(support::db::StopServer((*server)->Address()));
  ASSERT_TRUE(support::db::StartServer((*server)->Address()));
  for (int i = 0; i < 6; ++i) {
    auto read = one(pool, "SELECT 'again'");
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, "again");
  }
}

}  // namespace
}  // namespace platform::mysql
