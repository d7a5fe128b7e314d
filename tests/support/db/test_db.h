// Databases for tests, on the private MariaDB server that scripts/db-start
// runs and that the TALEWELL_TEST_DB_* variables name. Every test gets a
// database of its own, made from db/schema.sql and dropped afterwards, so
// tests never touch data they did not create.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/error.h"
#include "platform/mysql/options.h"
#include "platform/mysql/pool.h"

struct st_mysql;

namespace support::db {

struct Server {
  std::string host;
  unsigned port = 0;
  std::string user;
  std::string password;
  std::string socket;
  std::string dir;  // the folder given to scripts/db-start
};

// The server named by the environment; an error that says how to start one
// when the variables are missing.
platform::Result<Server> ServerFromEnvironment();

// Stop and start a server through scripts/db-stop and scripts/db-start. The
// server keeps its port, so clients can find it again.
platform::Result<void> StopServer(const Server& server);
platform::Result<void> StartServer(const Server& server);

// A server of the caller's own in a new temporary folder, for tests that stop
// it: stopping the shared server would break the tests running beside them.
// Stopped and removed by the destructor.
class OwnServer {
 public:
  static platform::Result<std::unique_ptr<OwnServer>> Start();
  ~OwnServer();
  const Server& Address() const { return server_; }

 private:
  explicit OwnServer(Server server) : server_(std::move(server)) {}
  static platform::Result<std::unique_ptr<OwnServer>> startOnce();
  Server server_;
};

// A new, uniquely named database on a server, dropped by the destructor.
class Database {
 public:
  // With `schema`, the tables of db/schema.sql are created in it.
  static platform::Result<std::unique_ptr<Database>> Create(const Server& server, bool schema = true);
  ~Database();

  const std::string& Name() const { return name_; }
  platform::mysql::Options PoolOptions() const;
  // A pool for this database, made on first use.
  platform::mysql::Pool& Pool();
  // Runs SQL text of one or more statements separated by semicolons.
  platform::Result<void> Run(std::string_view sql);

 private:
  Database(Server server, std::string name, st_mysql* admin);

  Server server_;
  std::string name_;
  st_mysql* admin_;
  std::unique_ptr<platform::mysql::Pool> pool_;
};

// The text of a file of the source tree, such as "db/schema.sql".
platform::Result<std::string> SourceFile(std::string_view relative);

// A fixture that hands every test a fresh database with the schema.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  platform::mysql::Pool& pool() { return db_->Pool(); }
  Database& db() { return *db_; }
  // Runs setup SQL, failing the test when it fails.
  void Run(std::string_view sql);

 private:
  std::unique_ptr<Database> db_;
};

}  // namespace support::db
