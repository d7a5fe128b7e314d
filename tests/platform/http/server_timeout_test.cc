// The server's three deadlines, with short settings.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/http/running_server.h"
#include "platform/task/wait.h"
#include "support/http/http_client.h"

// g++ 12 warns about members left to their defaults in designated initializers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace platform::http {
namespace {

using support::http::Connection;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ServerOptions shortTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write,
                            std::chrono::milliseconds idle) {
  ServerOptions o;
  o.readTimeout = read;
  o.writeTimeout = write;
  o.idleTimeout = idle;
  return o;
}

TEST(ServerTimeout, IdleConnectionIsClosed) {
  RunningServer s([](ResponseWriter& w, Request&) { w.Write("ok"); }, shortTimeouts(5s, 5s, 300ms));
  auto c = Connection::Open(s.Port());
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->RoundTrip({}));
  auto start = Clock::now();
  EXPECT_TRUE(c->WaitClosed(3s));
  EXPECT_GE(Clock::now() - start, 250ms);
}

// Until its first request is in, a connection has the read timeout from
// accept; the long idle timeout is for waiting between requests only.
TEST(ServerTimeout, SilentFreshConnectionIsCutByTheReadTimeout) {
  RunningServer s([](ResponseWriter& w, Request&) { w.Write("ok"); }, shortTimeouts(300ms, 5s, 60s));
  auto silent = Connection::Open(s.Port());
  auto served = Connection::Open(s.Port());
  ASSERT_TRUE(silent && served);
  ASSERT_TRUE(served->RoundTrip({}));
  EXPECT_TRUE(silent->WaitClosed(3s));
  // The one that was served waits under the idle timeout, well past the read one.
  std::this_thread::sleep_for(600ms);
  auto again = served->RoundTrip({});
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->body, "ok");
}

TEST(ServerTimeout, DeadlinesStartAfreshForEachRequest) {
  RunningServer s([](ResponseWriter& w, Request&) { w.Write("ok"); }, shortTimeouts(400ms, 400ms, 400ms));
  auto c = Connection::Open(s.Port());
  ASSERT_TRUE(c);
  // Well past every timeout in total, but no single wait is too long.
  for (int i = 0; i < 8; ++i) {
    auto r = c->RoundTrip({});
    ASSERT_TRUE(r) << "request " << i << ": " << r.error().message;
    std::this_thread::sleep_for(200ms);
  }
}

TEST(ServerTimeout, HalfSentHeaderIsCutByTheReadTimeout) {
  std::atomic<int> calls = 0;
  RunningServer s([&](ResponseWriter&, Request&) { ++calls; }, shortTimeouts(300ms, 5s, 5s));
  auto c = Connection::Open(s.Port());
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->SendRaw("GET / HTTP/1.1\r\nHost: x"));
  auto start = Clock::now();
  EXPECT_TRUE(c->WaitClosed(3s));
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_EQ(calls.load(), 0);
}

TEST(ServerTimeout, SlowBodyIsCutAlthoughBytesKeepComing) {
  std::atomic<int> calls = 0;
  RunningServer s([&](ResponseWriter&, Request&) { ++calls; }, shortTimeouts(300ms, 5s, 5s));
  auto c = Connection::Open(s.Port());
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->SendRaw("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n"));
  std::atomic<bool> stop = false;
  auto start = Clock::now();
  // One byte every 20 ms would take 20 s for the whole body.
  std::thread trickle([&] {
    while (!stop && c->SendRaw("a")) std::this_thread::sleep_for(20ms);
  });
  bool closed = c->WaitClosed(3s);
  auto elapsed = Clock::now() - start;
  stop = true;
  trickle.join();
  EXPECT_TRUE(closed);
  EXPECT_LT(elapsed, 2s);
  EXPECT_EQ(calls.load(), 0);
}

TEST(ServerTimeout, ClientThatStopsReadingIsCutByTheWriteTimeout) {
  std::promise<Clock::time_point> failedAt;
  RunningServer s(
      [&](ResponseWriter& w, Request&) {
        std::string piece(256 * 1024, 'x');
        while (w.Write(piece)) {
        }
        failedAt.set_value(Clock::now());
      },
      shortTimeouts(5s, 300ms, 5s));
  auto c = Connection::Open(s.Port());
  ASSERT_TRUE(c);
  auto start = Clock::now();
  ASSERT_TRUE(c->Send({}));
  auto f = failedAt.get_future();
  ASSERT_EQ(f.wait_for(3s), std::future_status::ready);
  EXPECT_LT(f.get() - start, 2s);
}

// A handler that writes without ever pausing holds its lane's only thread,
// so nothing else can end it: the checks inside its own writes must.
TEST(ServerTimeout, WriteTimeoutHoldsWhenNoThreadIsLeftToWrite) {
  std::promise<Clock::time_point> failedAt;
  ServerOptions options = shortTimeouts(5s, 300ms, 5s);
  options.ioThreads = 1;
  RunningServer s(
      [&](ResponseWriter& w, Request&) {
        std::string piece(256 * 1024, 'x');
        while (w.Write(piece)) {
        }
        failedAt.set_value(Clock::now());
      },
      options);
  auto c = Connection::Open(s.Port());
  ASSERT_TRUE(c);
  auto start = Clock::now();
  ASSERT_TRUE(c->Send({}));
  auto f = failedAt.get_future();
  ASSERT_EQ(f.wait_for(3s), std::future_status::ready);
  EXPECT_LT(f.get() - start, 2s);
  EXPECT_TRUE(c->WaitClosed(3s));
}

TEST(ServerTimeout, WriteTimeoutCountsFromTheRequestHeaders) {
  std::promise<bool> lateWrite;
  RunningServer s(
      [&](ResponseWriter& w, Request&) {
        task::SleepUntil(Clock::now() + 600ms);  // as a handler waits on a peer
        w.Write(std::string(200 * 1024, 'x'));
        lateWrite.set_value(w.Write("more"));
      },
      shortTimeouts(5s, 300ms, 5s));
  auto c = Connection::Open(s.Port());
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->Send({}));
  auto r = c->Read(false, 3s);
  EXPECT_FALSE(r);
  auto f = lateWrite.get_future();
  ASSERT_EQ(f.wait_for(3s), std::future_status::ready);
  EXPECT_FALSE(f.get());
}

}  // namespace
}  // namespace platform::http
