#include "support/db/test_db.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include <fmt/format.h>
#include <mysql.h>

#include "platform/mysql/init.h"

namespace support::db {
namespace {

using platform::Fail;
using platform::Result;

std::string quoteShell(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

Result<void> runScript(std::string_view script, const std::string& dir) {
  std::string command = fmt::format("{}/scripts/{} {} >&2", TALEWELL_SOURCE_DIR, script, quoteShell(dir));
  int status = std::system(command.c_str());
  if (status != 0) return Fail(fmt::format("{} failed with status {}", command, status));
  return {};
}

// Reads the export lines that scripts/db-start writes.
Result<Server> readEnvFile(const std::string& dir) {
  std::ifstream in(dir + "/env");
  if (!in) return Fail("cannot read " + dir + "/env");
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view prefix = "export ";
    if (!line.starts_with(prefix)) continue;
    auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    values[line.substr(prefix.size(), equals - prefix.size())] = line.substr(equals + 1);
  }
  Server server{
      values["TALEWELL_TEST_DB_HOST"],   static_cast<unsigned>(std::atoi(values["TALEWELL_TEST_DB_PORT"].c_str())),
      values["TALEWELL_TEST_DB_USER"],   values["TALEWELL_TEST_DB_PASSWORD"],
      values["TALEWELL_TEST_DB_SOCKET"], values["TALEWELL_TEST_DB_DIR"]};
  if (server.host.empty() || server.port == 0) return Fail(dir + "/env lacks the address");
  return server;
}

std::string uniqueName() {
  static std::atomic<unsigned> counter{0};
  static const unsigned salt = std::random_device{}();
  return fmt::format("tw_test_{}_{:08x}_{}", static_cast<long>(getpid()), salt, counter++);
}

Result<void> runAll(MYSQL* handle, std::string_view sql) {
  if (mysql_real_query(handle, sql.data(), sql.size()) != 0) return Fail(mysql_error(handle));
  for (;;) {
    if (MYSQL_RES* result = mysql_store_result(handle)) mysql_free_result(result);
    int next = mysql_next_result(handle);
    if (next > 0) return Fail(mysql_error(handle));
    if (next < 0) return {};
  }
}

}  // namespace

Result<Server> ServerFromEnvironment() {
  const char* names[] = {"TALEWELL_TEST_DB_HOST",     "TALEWELL_TEST_DB_PORT",   "TALEWELL_TEST_DB_USER",
                         "TALEWELL_TEST_DB_PASSWORD", "TALEWELL_TEST_DB_SOCKET", "TALEWELL_TEST_DB_DIR"};
  std::string values[6];
  for (int i = 0; i < 6; ++i) {
    const char* value = std::getenv(names[i]);
    if (value == nullptr || *value == '\0') {
      return Fail(
          fmt::format("{} is not set. The database tests need the private MariaDB server: run them "
                      "through scripts/test, or run scripts/db-start DIR and then source DIR/env.",
                      names[i]));
    }
    values[i] = value;
  }
  return Server{values[0], static_cast<unsigned>(std::atoi(values[1].c_str())), values[2], values[3], values[4],
                values[5]};
}

Result<void> StopServer(const Server& server) { return runScript("db-stop", server.dir); }

Result<void> StartServer(const Server& server) { return runScript("db-start", server.dir); }

Result<std::unique_ptr<OwnServer>> OwnServer::Start() {
  // A first start now and then fails on a busy machine (the initialisation,
  // or the port it picked taken by another server starting beside it): a
  // second one in a fresh folder, with a port of its own, is tried.
  Result<std::unique_ptr<OwnServer>> started = Fail("not started");
  for (int attempt = 0; attempt < 2 && !started; ++attempt) started = startOnce();
  return started;
}

Result<std::unique_ptr<OwnServer>> OwnServer::startOnce() {
  char dir[] = "/tmp/tw-db-XXXXXX";
  if (mkdtemp(dir) == nullptr) return Fail("cannot make a temporary folder");
  Server where;
  where.dir = dir;
  if (auto started = StartServer(where); !started) {
    std::filesystem::remove_all(dir);
    return std::unexpected(started.error());
  }
  auto server = readEnvFile(dir);
  if (!server) {
    (void)StopServer(where);
    std::filesystem::remove_all(dir);
    return std::unexpected(server.error());
  }
  return std::unique_ptr<OwnServer>(new OwnServer(*server));
}

OwnServer::~OwnServer() {
  (void)StopServer(server_);
  std::error_code ignored;
  std::filesystem::remove_all(server_.dir, ignored);
}

Result<std::unique_ptr<Database>> Database::Create(const Server& server, bool schema) {
  platform::mysql::Init();
  MYSQL* admin = mysql_init(nullptr);
  if (admin == nullptr) return Fail("mysql_init failed");
  mysql_options(admin, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (mysql_real_connect(admin, server.host.c_str(), server.user.c_str(), server.password.c_str(), nullptr, server.port,
                         nullptr, CLIENT_MULTI_STATEMENTS) == nullptr) {
    std::string message = mysql_error(admin);
    mysql_close(admin);
    return Fail(fmt::format("cannot reach the test server at {}:{}: {}", server.host, server.port, message));
  }
  std::unique_ptr<Database> db(new Database(server, uniqueName(), admin));
  if (auto made = db->Run(fmt::format("CREATE DATABASE `{0}` CHARACTER SET utf8mb4 "
                                      "COLLATE utf8mb4_uca1400_as_ci; USE `{0}`",
                                      db->name_));
      !made) {
    return std::unexpected(made.error());
  }
  if (schema) {
    auto text = SourceFile("db/schema.sql");
    if (!text) return std::unexpected(text.error());
    if (auto loaded = db->Run(*text); !loaded) {
      return Fail("db/schema.sql: " + loaded.error().message);
    }
  }
  return db;
}

Database::Database(Server server, std::string name, MYSQL* admin)
    : server_(std::move(server)), name_(std::move(name)), admin_(admin) {}

Database::~Database() {
  pool_.reset();
  // The server may be down at this point in a test that stopped it; the
  // database then stays behind in that server's temporary folder.
  (void)Run(fmt::format("DROP DATABASE IF EXISTS `{}`", name_));
  mysql_close(admin_);
}

platform::mysql::Options Database::PoolOptions() const {
  platform::mysql::Options options;
  options.host = server_.host;
  options.port = server_.port;
  options.user = server_.user;
  options.password = server_.password;
  options.database = name_;
  return options;
}

platform::mysql::Pool& Database::Pool() {
  if (!pool_) pool_ = std::make_unique<platform::mysql::Pool>(PoolOptions());
  return *pool_;
}

Result<void> Database::Run(std::string_view sql) {
  if (auto done = runAll(admin_, sql); done) return done;
  // The admin connection may have died with a restarted server: once more.
  if (mysql_errno(admin_) != 2006 && mysql_errno(admin_) != 2013) {
    return Fail(mysql_error(admin_));
  }
  mysql_close(admin_);
  admin_ = mysql_init(nullptr);
  mysql_options(admin_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (mysql_real_connect(admin_, server_.host.c_str(), server_.user.c_str(), server_.password.c_str(), name_.c_str(),
                         server_.port, nullptr, CLIENT_MULTI_STATEMENTS) == nullptr) {
    return Fail(mysql_error(admin_));
  }
  return runAll(admin_, sql);
}

Result<std::string> SourceFile(std::string_view relative) {
  std::string path = fmt::format("{}/{}", TALEWELL_SOURCE_DIR, relative);
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void DatabaseTest::SetUp() {
  auto server = ServerFromEnvironment();
  ASSERT_TRUE(server.has_value()) << server.error().message;
  auto db = Database::Create(*server);
  ASSERT_TRUE(db.has_value()) << db.error().message;
  db_ = std::move(*db);
}

void DatabaseTest::TearDown() { db_.reset(); }

void DatabaseTest::Run(std::string_view sql) {
  auto done = db_->Run(sql);
  ASSERT_TRUE(done.has_value()) << done.error().message << "\nin: " << sql;
}

}  // namespace support::db
