// Clients and handlers that would stall a server which gives a thread to
// each waiting response: with one lane and its one thread, a static file
// must still be served.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/http/file_server.h"
#include "platform/http/gate.h"
#include "platform/http/running_server.h"
#include "support/http/http_client.h"

// g++ 12 warns about members left to their defaults in designated initializers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace platform::http {
namespace {

namespace fs = std::filesystem;
using support::http::Connection;
using namespace std::chrono_literals;

// How long a static file may take while the attackers hold the lane. The
// thread sanitizer slows the lane's work on the attackers' pages tenfold.
#if defined(__SANITIZE_THREAD__)
constexpr auto kServedWithin = 15s;
#else
constexpr auto kServedWithin = 3s;
#endif

class Hostile : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tw-hostile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ / "small.css") << "body { color: red }\n";
    std::ofstream(dir_ / "big.bin", std::ios::binary) << std::string(8 << 20, 'b');
  }
  void TearDown() override {
    release();  // before the server waits for its handlers
    server_.reset();
    fs::remove_all(dir_);
  }

  void release() { gate_.Open(); }

  // One lane, and so one thread for every connection and handler.
  void start() {
    ServerOptions options;
    options.ioThreads = 1;
    server_ = std::make_unique<RunningServer>(
        [this](ResponseWriter& w, Request& r) {
          if (r.path == "/page") {
            w.Write(std::string(512 * 1024, 'p'));
          } else if (r.path == "/wait") {
            // Waits as a handler waits on the wiki or the database: its task
            // suspends.
            gate_.Wait();
            w.Write("released");
          } else if (r.path == "/busy") {
            // Computes for 20 ms, as a heavy render does.
            auto until = std::chrono::steady_clock::now() + 20ms;
            volatile unsigned spin = 0;
            while (std::chrono::steady_clock::now() < until) spin = spin + 1;
            w.Write("done");
          } else {
            ServeFile(w, r, (dir_ / r.path.substr(1)).string(), coded_);
          }
        },
        options);
  }

  Connection open() {
    auto c = Connection::Open(server_->Port());
    EXPECT_TRUE(c) << c.error().message;
    return std::move(*c);
  }

  void expectStaticFileServed() {
    for (int i = 0; i < 3; ++i) {
      auto r = support::http::Fetch(server_->Port(), {.target = "/small.css"}, kServedWithin);
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->body, "body { color: red }\n");
    }
  }

  fs::path dir_;
  CompressedFiles coded_{16 << 20};
  std::unique_ptr<RunningServer> server_;
  Gate gate_;
  std::vector<Connection> attackers_;
};

TEST_F(Hostile, ClientsThatNeverReadAFile) {
  start();
  for (int i = 0; i < 100; ++i) {
    attackers_.push_back(open());
    ASSERT_TRUE(attackers_.back().Send({.target = "/big.bin"}));
  }
  expectStaticFileServed();
  EXPECT_EQ(server_->server().ThreadCount(), 1u);
}

TEST_F(Hostile, PipelinedPagesThatAreNeverRead) {
  start();
  std::string eight;
  for (int k = 0; k < 8; ++k) eight += "GET /page HTTP/1.1\r\nHost: x\r\n\r\n";
  for (int i = 0; i < 100; ++i) {
    attackers_.push_back(open());
    ASSERT_TRUE(attackers_.back().SendRaw(eight));
  }
  expectStaticFileServed();
  EXPECT_EQ(server_->server().ThreadCount(), 1u);
}

TEST_F(Hostile, HundredsOfSilentConnections) {
  start();
  for (int i = 0; i < 300; ++i) attackers_.push_back(open());
  expectStaticFileServed();
  EXPECT_EQ(server_->server().ThreadCount(), 1u);
}

TEST_F(Hostile, HundredsOfWaitingHandlersHoldNoThread) {
  start();
  for (int i = 0; i < 500; ++i) {
    attackers_.push_back(open());
    ASSERT_TRUE(attackers_.back().Send({.target = "/wait"}));
  }
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (gate_.Waiting() < 500 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(gate_.Waiting(), 500);
  expectStaticFileServed();
  EXPECT_EQ(server_->server().ThreadCount(), 1u);
  release();
  for (auto& c : attackers_) {
    auto r = c.Read();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->body, "released");
  }
}

// Handlers that compute keep their lane busy; they get no thread of their
// own either, which would only compete for the same cores.
TEST_F(Hostile, BusyHandlersAddNoThread) {
  start();
  std::atomic<std::size_t> most = 0;
  std::atomic<bool> done = false;
  std::thread sampler([&] {
    while (!done) {
      most = std::max(most.load(), server_->server().ThreadCount());
      std::this_thread::sleep_for(1ms);
    }
  });
  std::vector<std::thread> clients;
  std::atomic<int> ok = 0;
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&] {
      auto c = Connection::Open(server_->Port());
      if (!c) return;
      for (int i = 0; i < 10; ++i) {
        auto r = c->RoundTrip({.target = "/busy"}, 10s);
        if (r && r->body == "done") ++ok;
      }
    });
  }
  for (auto& c : clients) c.join();
  done = true;
  sampler.join();
  EXPECT_EQ(ok.load(), 40);
  EXPECT_EQ(most.load(), 1u);
}

}  // namespace
}  // namespace platform::http
