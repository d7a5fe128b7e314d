// Sign-ins run as tasks: each suspends while the wiki takes its time, so
// many share one thread, and that thread serves other work meanwhile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "platform/mediawiki/client.h"
#include "platform/mediawiki/listener.h"
#include "platform/task/task.h"
#include "platform/task/wait.h"
#include "support/wiki/wiki_standin.h"

namespace platform::mediawiki {
namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using support::wiki::Framing;
using support::wiki::Mode;
using support::wiki::WikiStandIn;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

constexpr const char* identification = "Talewell/0.1.0 (archive.example.org, https://git.example.org/talewell)";

std::string message(const Result<void>& result) { return result ? "(signed in)" : result.error().message; }

// Runs `body` on a context of its own, driven by the calling thread alone,
// until every task it started has ended.
void runTasks(const std::function<void(net::io_context&)>& body) {
  net::io_context context;
  net::post(context, [&] { body(context); });
  context.run();
}

// `count` sign-ins as tasks on one thread; their outcomes, in order.
std::vector<std::string> signInAsTasks(const Client& client, int count, std::string_view user,
                                       std::string_view password) {
  std::vector<std::string> outcomes(count);
  runTasks([&](net::io_context& context) {
    for (int i = 0; i < count; ++i)
      task::Start(context, [&, i] { outcomes[i] = message(client.Login(user, password)); });
  });
  return outcomes;
}

Client makeClient(const std::string& url, Timeouts timeouts = {}) {
  auto client = Client::Make(url, identification, timeouts);
  if (!client) throw std::runtime_error(client.error().message);
  return std::move(*client);
}

// The milliseconds curl reports in "Operation timed out after N milliseconds
// ..." or "... after N ms: ...", or -1.
long reportedMillis(const std::string& text) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("after ([0-9]+) (milliseconds|ms)"))) return -1;
  return std::stol(m[1]);
}

#if defined(__SANITIZE_ADDRESS__)
using LeaksHereAreMeant = __lsan::ScopedDisabler;
#else
struct LeaksHereAreMeant {};
#endif

class TaskLoginTest : public ::testing::Test {
 protected:
  WikiStandIn wiki{{{"alice", "secret"}}};
};

TEST_F(TaskLoginTest, ManySignInsShareOneThreadWhileItServesOtherWork) {
  wiki.SetMode(Mode::Slow, 1000ms);
  const Client client = makeClient(wiki.APIURL());
  constexpr int signIns = 500;
  std::vector<std::string> outcomes(signIns);
  std::atomic<int> left = signIns;
  Clock::duration longestGap{};
  int ticks = 0;

  const auto started = Clock::now();
  runTasks([&](net::io_context& context) {
    for (int i = 0; i < signIns; ++i)
      task::Start(context, [&, i] {
        outcomes[i] = message(client.Login("alice", "secret"));
        --left;
      });
    // Another task on the same thread keeps its pace throughout.
    task::Start(context, [&] {
      for (auto last = Clock::now(); left > 0;) {
        task::SleepUntil(Clock::now() + 10ms);
        longestGap = std::max(longestGap, Clock::now() - last);
        last = Clock::now();
        ++ticks;
      }
    });
  });
  const auto took = Clock::now() - started;

  EXPECT_THAT(outcomes, Each(std::string("(signed in)")));
  EXPECT_EQ(wiki.LoginRequests().size(), 2u * signIns);
  // One after another they would take 1,000 s; a thread held by any one of
  // them would stop the other task for a whole second.
  EXPECT_LT(took, 60s);
  EXPECT_LT(longestGap, 500ms);
  EXPECT_GT(ticks, 20);
  std::printf(
      "%d sign-ins against a wiki answering after 1 s, on one thread: %.2f s; "
      "the other task's longest gap %.0f ms\n",
      signIns, std::chrono::duration<double>(took).count(),
      std::chrono::duration<double, std::milli>(longestGap).count());
}

TEST_F(TaskLoginTest, ASilentWikiGivesEachSignInItsTimeoutAtEightSeconds) {
  wiki.SetMode(Mode::Silent);
  const Client client = makeClient(wiki.APIURL());
  constexpr int signIns = 200;
  const auto started = Clock::now();
  auto outcomes = signInAsTasks(client, signIns, "alice", "secret");
  const auto took = Clock::now() - started;

  for (const auto& outcome : outcomes) {
    ASSERT_THAT(outcome, MatchesRegex("Operation timed out after [0-9]+ milliseconds with 0 bytes received"));
    // The whole sign-in's bound, and well inside the 10 s a visitor's
    // response may take to write.
    EXPECT_GE(reportedMillis(outcome), 7900) << outcome;
    EXPECT_LT(reportedMillis(outcome), 9500) << outcome;
  }
  EXPECT_EQ(wiki.LoginRequests().size(), static_cast<size_t>(signIns));
  EXPECT_LT(took, 9500ms);
}

TEST(TaskLogin, AWikiThatNeverAnswersTheConnectionTimesOutAtThreeSeconds) {
  Listener blackHole(0);
  blackHole.Occupy();  // its backlog is full: further SYNs go unanswered
  const Client client = makeClient(blackHole.URL() + "/w/api.php");
  auto outcomes = signInAsTasks(client, 20, "alice", "secret");
  // A plain thread's sign-in fails the same way.
  outcomes.push_back(message(client.Login("alice", "secret")));
  const std::string timedOut = "Failed to connect to 127\\.0\\.0\\.1 port " + std::to_string(blackHole.Port()) +
                               " after [0-9]+ ms: Timeout was reached";
  for (const auto& outcome : outcomes) {
    ASSERT_THAT(outcome, MatchesRegex(timedOut));
    EXPECT_GE(reportedMillis(outcome), 2900) << outcome;
    EXPECT_LT(reportedMillis(outcome), 4500) << outcome;
  }
}

// What the wiki answers reaches a task's sign-in as it reaches a thread's.
TEST_F(TaskLoginTest, EveryFramingSignsInWithTheTokenAndTheFirstReplysCookie) {
  const Client client = makeClient(wiki.APIURL());
  for (Framing framing : {Framing::Close, Framing::Length, Framing::Chunked}) {
    wiki.SetFraming(framing);
    auto outcomes = signInAsTasks(client, 4, "alice", "secret");
    EXPECT_THAT(outcomes, Each(std::string("(signed in)")));
    auto requests = wiki.LoginRequests();
    ASSERT_EQ(requests.size(), 8u);
    // Each second request carries the token and the cookie of its own first
    // and nothing of the others'.
    for (const auto& second : requests) {
      if (second.Count("lgtoken") == 0) {
        EXPECT_EQ(second.cookie, "");
        continue;
      }
      const auto first = std::ranges::find_if(
          requests, [&](const auto& r) { return !r.issuedToken.empty() && r.issuedToken == *second.Param("lgtoken"); });
      ASSERT_NE(first, requests.end());
      EXPECT_EQ(second.cookie, first->issuedCookie);
    }
    for (const auto& request : requests) {
      EXPECT_THAT(request.userAgent, HasSubstr(identification));
      EXPECT_EQ(request.contentType, "application/x-www-form-urlencoded");
    }
  }
}

TEST_F(TaskLoginTest, RepliesAndTransportFailuresGiveTheSameMessages) {
  const Client client = makeClient(wiki.APIURL());
  EXPECT_THAT(signInAsTasks(client, 2, "alice", "wrong"), Each(std::string("Error logging in: Failed")));

  std::string oversized = R"({"login":{"result":"Success","pad":")";
  oversized.append(2 << 20, 'x');
  oversized += "\"}}";
  wiki.SetRawReply(oversized);
  EXPECT_THAT(signInAsTasks(client, 2, "alice", "secret"),
              Each(std::string("the wiki's reply is larger than 1048576 bytes")));

  wiki.SetMode(Mode::Garbage);
  EXPECT_THAT(signInAsTasks(client, 2, "alice", "secret"), Each(std::string("syntax error")));

  Listener elsewhere;
  wiki.SetRedirect(elsewhere.URL() + "/w/api.php");
  EXPECT_THAT(signInAsTasks(client, 2, "alice", "secret"), Each(std::string("syntax error")));
  EXPECT_FALSE(elsewhere.Connected()) << "the password went to the redirect's address";

  const auto port = std::to_string(support::wiki::UnusedPort());
  const Client unreachable = makeClient("http://127.0.0.1:" + port + "/w/api.php");
  EXPECT_THAT(signInAsTasks(unreachable, 2, "alice", "secret"),
              Each(MatchesRegex("Failed to connect to 127\\.0\\.0\\.1 port " + port +
                                " after [0-9]+ ms: Couldn't connect to server")));

  // Each answer alone fits the bound, both together do not.
  wiki.SetMode(Mode::Slow, 800ms);
  const Client bounded = makeClient(wiki.APIURL(), Timeouts{1000ms, 1200ms});
  EXPECT_THAT(signInAsTasks(bounded, 3, "alice", "secret"),
              Each(MatchesRegex("Operation timed out after [0-9]+ milliseconds with 0 bytes received")));
  EXPECT_EQ(wiki.LoginRequests().size(), 6u);
}

TEST_F(TaskLoginTest, PasswordsNeverGoThroughTheEnvironmentsProxy) {
  Listener proxy;
  const char* names[] = {"http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"};
  for (const char* name : names) ::setenv(name, proxy.URL().c_str(), 1);
  for (const char* name : {"NO_PROXY", "no_proxy"}) ::unsetenv(name);
  const Client client = makeClient(wiki.APIURL(), Timeouts{1000ms, 1500ms});
  auto outcomes = signInAsTasks(client, 4, "alice", "secret");
  for (const char* name : names) ::unsetenv(name);
  EXPECT_THAT(outcomes, Each(std::string("(signed in)")));
  EXPECT_FALSE(proxy.Connected()) << "the proxy saw a sign-in";
}

// A context that ends with sign-ins still waiting (a server stopping) lets
// their transfers go with it.
TEST_F(TaskLoginTest, AContextEndingWithSignInsWaitingLetsThemGo) {
  wiki.SetMode(Mode::Silent);
  const Client client = makeClient(wiki.APIURL());
  int ended = 0;
  {
    net::io_context context;
    net::post(context, [&] {
      for (int i = 0; i < 3; ++i)
        task::Start(context, [&] {
          (void)client.Login("alice", "secret");
          ++ended;
        });
    });
    // Tasks still suspended when their context ends are abandoned with what
    // their stacks hold; the leak checker is told so.
    [[maybe_unused]] LeaksHereAreMeant abandoned;
    context.run_for(300ms);
  }
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(wiki.LoginRequests().size(), 3u);
  // The wiki serves on, and so does a new context.
  wiki.SetMode(Mode::Normal);
  EXPECT_THAT(signInAsTasks(client, 2, "alice", "secret"), Each(std::string("(signed in)")));
}

// Each lane drives its own transfers: sign-ins on several threads at once
// share nothing but the client.
TEST_F(TaskLoginTest, SignInsOnSeveralLanesAtOnce) {
  wiki.SetMode(Mode::Slow, 100ms);
  const Client client = makeClient(wiki.APIURL());
  constexpr int lanes = 4;
  constexpr int each = 25;
  std::vector<std::vector<std::string>> outcomes(lanes);
  {
    std::vector<std::jthread> threads;
    for (int lane = 0; lane < lanes; ++lane)
      threads.emplace_back(
          [&, lane] { outcomes[lane] = signInAsTasks(client, each, lane % 2 ? "alice" : "bob", "secret"); });
  }
  for (int lane = 0; lane < lanes; ++lane)
    EXPECT_THAT(outcomes[lane], Each(std::string(lane % 2 ? "(signed in)" : "Error logging in: Failed"))) << lane;
  EXPECT_EQ(wiki.LoginRequests().size(), 2u * lanes * each);
}

}  // namespace
}  // namespace platform::mediawiki
