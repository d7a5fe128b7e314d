// Statements from many tasks on one thread: every wait on the server or for
// a connection suspends its task, so the thread runs the others; tasks that
// wait for a connection are served in the order they came, each until its
// deadline.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "platform/mysql/pool.h"
#include "platform/task/task.h"
#include "platform/task/wait.h"
#include "support/db/test_db.h"

namespace platform::mysql {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;
namespace net = boost::asio;

// Runs `body` on an io_context of its own that this one thread runs, until
// every task it started has ended.
void onOneThread(const std::function<void(net::io_context&)>& body) {
  net::io_context context;
  net::post(context, [&] { body(context); });
  context.run();
}

// The columns of a statement's only row, joined by '|', or its error.
std::string answer(Pool& pool, std::string_view sql, std::vector<std::string> args = {}) {
  auto rows = pool.Query(sql, std::move(args));
  if (!rows) return rows.error().message;
  std::string a, b;
  auto more = rows->Next();
  if (!more) return more.error().message;
  if (!*more) return "no row";
  Result<void> scanned = rows->Columns() == 1 ? rows->Scan(a) : rows->Scan(a, b);
  if (!scanned) return scanned.error().message;
  return rows->Columns() == 1 ? a : a + "|" + b;
}

// A task that wakes every 20 ms ten times and says when it is done: it
// finishes in about 200 ms only when nothing holds the thread.
void startTicker(net::io_context& context, std::vector<std::string>& events) {
  task::Start(context, [&events] {
    for (int i = 0; i < 10; ++i) task::SleepUntil(Clock::now() + 20ms);
    events.push_back("ticked");
  });
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

class PoolInTasks : public support::db::DatabaseTest {};

TEST_F(PoolInTasks, StatementsOfManyTasksOnOneThreadRunAtOnce) {
  // 200 statements of 50 ms, one after another, would take 10 s; on the
  // pool's 32 connections at once they take a few rounds.
  Pool& shared = pool();
  std::set<std::string> connections;
  std::vector<std::string> failures;
  const auto started = Clock::now();
  onOneThread([&](net::io_context& context) {
    for (int i = 0; i < 200; ++i) {
      task::Start(context, [&, i] {
        const std::string got =
            answer(shared, "SELECT ?, CONNECTION_ID() FROM (SELECT SLEEP(0.05)) AS s", {std::to_string(i)});
        const auto bar = got.find('|');
        if (bar == std::string::npos || got.substr(0, bar) != std::to_string(i)) {
          failures.push_back(got);
        } else {
          connections.insert(got.substr(bar + 1));
        }
      });
    }
  });
  EXPECT_THAT(failures, ::testing::IsEmpty());
  EXPECT_EQ(connections.size(), 32u) << "every connection of the pool was open at once";
  EXPECT_LT(secondsSince(started), 5.0);
}

TEST_F(PoolInTasks, TasksOnSeveralThreadsAndPlainThreadsShareOnePool) {
  // Four lanes of 50 tasks and two plain threads, 5 statements each, on 4
  // connections: connections pass between threads and between tasks and
  // threads in the one line.
  Options options = db().PoolOptions();
  options.maxConnections = 4;
  options.acquireTimeout = 10s;
  Pool shared(options);
  std::mutex mutex;
  std::vector<std::string> failures;
  int good = 0;
  auto statements = [&](const std::string& who) {
    for (int i = 0; i < 5; ++i) {
      const std::string expected = who + "/" + std::to_string(i);
      const std::string got = answer(shared, "SELECT ?", {expected});
      std::lock_guard lock(mutex);
      if (got == expected) {
        ++good;
      } else {
        failures.push_back(got);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int lane = 0; lane < 4; ++lane) {
    threads.emplace_back([&, lane] {
      onOneThread([&](net::io_context& context) {
        for (int t = 0; t < 50; ++t) {
          task::Start(context,
                      [&, lane, t] { statements("lane" + std::to_string(lane) + "/task" + std::to_string(t)); });
        }
      });
    });
  }
  for (int plain = 0; plain < 2; ++plain) {
    threads.emplace_back([&, plain] { statements("thread" + std::to_string(plain)); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_THAT(failures, ::testing::IsEmpty());
  EXPECT_EQ(good, (4 * 50 + 2) * 5);
}

TEST_F(PoolInTasks, AnotherTaskRunsWhileStatementsWait) {
  // 40 statements of 1 s: 32 on the server and 8 waiting for a connection.
  Pool& shared = pool();
  std::vector<std::string> events;
  onOneThread([&](net::io_context& context) {
    for (int i = 0; i < 40; ++i) {
      task::Start(context, [&] { events.push_back(answer(shared, "SELECT SLEEP(1)")); });
    }
    startTicker(context, events);
  });
  ASSERT_EQ(events.size(), 41u);
  EXPECT_EQ(events[0], "ticked") << "the ticker waited for a statement";
  EXPECT_EQ(std::count(events.begin(), events.end(), "0"), 40);
}

TEST_F(PoolInTasks, WaitersAreServedOldestFirst) {
  Options options = db().PoolOptions();
  options.maxConnections = 1;
  options.acquireTimeout = 10s;
  Pool one(options);
  std::vector<std::string> order;
  onOneThread([&](net::io_context& context) {
    task::Start(context, [&] {
      {
        auto held = one.Query("SELECT 'held'");
        ASSERT_TRUE(held.has_value()) << held.error().message;
        task::SleepUntil(Clock::now() + 100ms);  // the others line up meanwhile
      }
      // Asking again at once, just after handing the connection back: the
      // ten who waited come first.
      order.push_back(answer(one, "SELECT 'newcomer'"));
    });
    for (int i = 0; i < 10; ++i) {
      task::Start(context, [&, i] { order.push_back(answer(one, "SELECT ?", {std::to_string(i)})); });
    }
  });
  EXPECT_EQ(order, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "newcomer"}));
}

TEST_F(PoolInTasks, AWaiterLeavesTheLineAtItsDeadline) {
  // The connection is held 700 ms. The first waiter gives up at 600 ms; the
  // second, in line from 300 ms until 900 ms, gets the connection.
  Options options = db().PoolOptions();
  options.maxConnections = 1;
  options.acquireTimeout = 600ms;
  Pool one(options);
  std::vector<std::string> events;
  onOneThread([&](net::io_context& context) {
    task::Start(context, [&] {
      auto held = one.Query("SELECT 'held'");
      ASSERT_TRUE(held.has_value()) << held.error().message;
      task::SleepUntil(Clock::now() + 700ms);
    });
    task::Start(context, [&] { events.push_back("first: " + answer(one, "SELECT 'first'")); });
    task::Start(context, [&] {
      task::SleepUntil(Clock::now() + 300ms);
      events.push_back("second: " + answer(one, "SELECT 'second'"));
    });
    startTicker(context, events);
  });
  EXPECT_EQ(events, (std::vector<std::string>{
                        "ticked", "first: mysql: no database connection became free within 600 ms (all 1 are busy)",
                        "second: second"}));
}

// A port that takes connections and never says a word: the kernel completes
// the handshake from the listen queue.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  unsigned Port() const { return port_; }

 private:
  int fd_ = -1;
  unsigned port_ = 0;
};

TEST_F(PoolInTasks, SilentServerTimesOutAtTheBoundsInsideATask) {
  struct Case {
    std::string name;
    std::function<void(Options&)> setUp;
    std::string sql;
    std::string error;      // a part of the message
    double atLeast, below;  // seconds
  };
  SilentListener silent;
  const std::vector<Case> cases = {
      // No greeting: the connect timeout.
      {"greeting",
       [&](Options& o) {
         o.port = silent.Port();
         o.connectTimeout = 1s;
       },
       "SELECT 1", "Lost connection", 0.9, 2.5},
      // No answer: the read timeout.
      {"answer", [](Options& o) { o.readTimeout = 1s; }, "SELECT SLEEP(4)", "Lost connection to server during query",
       0.9, 2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options = db().PoolOptions();
    c.setUp(options);
    Pool pool(options);
    std::vector<std::string> events;
    double took = 0;
    onOneThread([&](net::io_context& context) {
      task::Start(context, [&] {
        const auto started = Clock::now();
        events.push_back(answer(pool, c.sql));
        took = secondsSince(started);
      });
      startTicker(context, events);
    });
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "ticked");
    EXPECT_THAT(events[1], HasSubstr(c.error));
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, c.below);
  }
}

// Whether every thread of the process has stopped: kill returns before
// the stop has reached them all.
bool allStopped(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& entry : std::filesystem::directory_iterator(tasks)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto end = line.rfind(')');  // the state follows the command's name
    if (end == std::string::npos || end + 2 >= line.size() || line[end + 2] != 'T') return false;
  }
  return true;
}

TEST(FrozenServer, StatementsTimeOutAtTheBoundsInsideATask) {
  // A server of this test's own, stopped with SIGSTOP: its sockets still
  // take bytes and connections, and nothing answers.
  auto server = support::db::OwnServer::Start();
  ASSERT_TRUE(server.has_value()) << server.error().message;
  auto db = support::db::Database::Create((*server)->Address());
  ASSERT_TRUE(db.has_value()) << db.error().message;
  Options options = (*db)->PoolOptions();
  options.maxConnections = 2;
  options.connectTimeout = 1s;
  options.readTimeout = 1s;
  Pool pool(options);
  ASSERT_EQ(answer(pool, "SELECT 'up'"), "up");  // one connection open and idle

  std::ifstream pidFile((*server)->Address().dir + "/mysqld.pid");
  pid_t pid = 0;
  ASSERT_TRUE(pidFile >> pid) << "no pid file";
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  // Woken on every way out, so that a failing test does not leave it stopped.
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{pid};
  for (int i = 0; i < 400 && !allStopped(pid); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(allStopped(pid));
  std::vector<std::string> events;
  double onOpen = 0, onNew = 0;
  onOneThread([&](net::io_context& context) {
    // The idle connection: the statement goes out and no answer comes.
    task::Start(context, [&] {
      const auto started = Clock::now();
      events.push_back("open: " + answer(pool, "SELECT 'frozen'"));
      onOpen = secondsSince(started);
    });
    // A new connection: no greeting comes.
    task::Start(context, [&] {
      const auto started = Clock::now();
      events.push_back("new: " + answer(pool, "SELECT 'frozen'"));
      onNew = secondsSince(started);
    });
    startTicker(context, events);
  });
  ASSERT_EQ(::kill(pid, SIGCONT), 0);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], "ticked");
  EXPECT_THAT(events, ::testing::Contains("open: Lost connection to server during query"));
  EXPECT_THAT(events, ::testing::Contains(::testing::StartsWith("new: Lost connection")));
  EXPECT_GE(onOpen, 0.9);
  EXPECT_LT(onOpen, 2.5);
  EXPECT_GE(onNew, 0.9);
  EXPECT_LT(onNew, 2.5);
  EXPECT_EQ(answer(pool, "SELECT 'back'"), "back");
}

TEST_F(PoolInTasks, TheWaitForAConnectionCountsAgainstTheReadTimeout) {
  // Held 900 ms, then a statement that outlasts the read timeout of 1 s:
  // it fails 1 s after it was asked for, not 1 s after it got a connection.
  Run("CREATE SEQUENCE runs");
  Options options = db().PoolOptions();
  options.maxConnections = 1;
  options.readTimeout = 1s;
  Pool one(options);
  std::string failed;
  double took = 0;
  onOneThread([&](net::io_context& context) {
    task::Start(context, [&] {
      auto held = one.Query("SELECT 'held'");
      ASSERT_TRUE(held.has_value()) << held.error().message;
      task::SleepUntil(Clock::now() + 900ms);
    });
    task::Start(context, [&] {
      const auto started = Clock::now();
      failed = answer(one, "SELECT NEXTVAL(runs), SLEEP(3)");
      took = secondsSince(started);
    });
  });
  EXPECT_EQ(failed, "Lost connection to server during query");
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 1.5);
  EXPECT_EQ(answer(one, "SELECT NEXTVAL(runs)"), "2") << "the read ran twice";
}

}  // namespace
}  // namespace platform::mysql
