// The login client against the wiki stand-in over loopback HTTP.
#include "platform/mediawiki/client.h"

#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/mediawiki/listener.h"
#include "support/wiki/wiki_standin.h"

namespace platform::mediawiki {
namespace {

using support::wiki::Framing;
using support::wiki::Mode;
using support::wiki::WikiStandIn;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Optional;
using ::testing::StartsWith;

constexpr const char* identification = "Talewell/0.1.0 (archive.example.org, https://git.example.org/talewell)";

class LoginTest : public ::testing::Test {
 protected:
  Result<void> login(std::string_view user, std::string_view password, Timeouts timeouts = {}) {
    return loginAt(wiki.APIURL(), user, password, timeouts);
  }

  static Result<void> loginAt(const std::string& url, std::string_view user, std::string_view password,
                              Timeouts timeouts = {}) {
    auto client = Client::Make(url, identification, timeouts);
    if (!client) return std::unexpected(client.error());
    return client->Login(user, password);
  }

  static std::string message(const Result<void>& result) { return result ? "(signed in)" : result.error().message; }

  WikiStandIn wiki{{{"alice", "secret"}, {"bob", "p&ss=w+rd %\\ \xC3\xA9"}}};
};

// --- the exchange itself, over every way a reply can be framed ---

class FramingTest : public LoginTest, public ::testing::WithParamInterface<Framing> {};

TEST_P(FramingTest, SignsInWithTheTokenAndTheFirstReplysCookie) {
  wiki.SetFraming(GetParam());
  ASSERT_EQ(message(login("alice", "secret")), "(signed in)");

  auto requests = wiki.LoginRequests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string agent = std::string("talewell-mediawiki/0.1.0 libcurl/") +
                            curl_version_info(CURLVERSION_NOW)->version + " " + identification;
  for (const auto& request : requests) {
    EXPECT_EQ(request.target, "/w/api.php");
    EXPECT_EQ(request.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(request.userAgent, agent);
    EXPECT_THAT(request.Param("action"), Optional(std::string("login")));
    EXPECT_THAT(request.Param("lgname"), Optional(std::string("alice")));
    EXPECT_THAT(request.Param("format"), Optional(std::string("json")));
  }
  EXPECT_EQ(requests[0].Count("lgtoken"), 0);
  EXPECT_EQ(requests[0].cookie, "");
  // The token ends in "+\": it only survives when percent-encoded.
  ASSERT_THAT(requests[0].issuedToken, ::testing::EndsWith("+\\"));
  EXPECT_THAT(requests[1].Param("lgtoken"), Optional(requests[0].issuedToken));
  EXPECT_THAT(requests[1].cookie, HasSubstr(requests[0].issuedCookie));
}

INSTANTIATE_TEST_SUITE_P(Replies, FramingTest, ::testing::Values(Framing::Close, Framing::Length, Framing::Chunked),
                         [](const auto& info) {
                           switch (info.param) {
                             case Framing::Close: return "closeDelimited";
                             case Framing::Length: return "contentLength";
                             case Framing::Chunked: return "chunked";
                           }
                           return "unknown";
                         });

TEST_F(LoginTest, SendsBackCookiesWhateverTheWikiNamesThem) {
  wiki.SetDatabaseName("otherwiki");
  ASSERT_EQ(message(login("alice", "secret")), "(signed in)");
  auto requests = wiki.LoginRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0].issuedCookie, StartsWith("otherwiki_session="));
  EXPECT_THAT(requests[1].cookie, HasSubstr(requests[0].issuedCookie));
}

TEST_F(LoginTest, SendsTheEndpointsQueryOnTheURLAndInTheBodyWithOursWinning) {
  const std::string query =
      "?action=query&lgname=mallory&lgpassword=wrong"
      "&format=xml&uselang=de&x=a%2Bb+c&flag";
  ASSERT_EQ(message(loginAt(wiki.APIURL() + query + "#top", "alice", "secret")), "(signed in)");

  auto requests = wiki.LoginRequests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.target, "/w/api.php" + query) << "the fragment is never sent";
    EXPECT_THAT(request.Param("uselang"), Optional(std::string("de")));
    EXPECT_THAT(request.Param("x"), Optional(std::string("a+b c")));
    EXPECT_THAT(request.Param("flag"), Optional(std::string("")));
    for (const char* own : {"action", "lgname", "format"}) {
      EXPECT_EQ(request.Count(own), 1) << own;
    }
    EXPECT_THAT(request.Param("action"), Optional(std::string("login")));
    EXPECT_THAT(request.Param("lgname"), Optional(std::string("alice")));
    EXPECT_THAT(request.Param("format"), Optional(std::string("json")));
  }
  EXPECT_EQ(requests[0].Count("lgtoken"), 0);
  EXPECT_THAT(requests[1].Param("lgtoken"), Optional(requests[0].issuedToken));
}

TEST_F(LoginTest, AQueryTokenGoesAlongUntilTheWikiIssuesOne) {
  const std::string url = wiki.APIURL() + "?lgtoken=forged";
  // A wiki that knows no session for the token refuses it at once.
  EXPECT_EQ(message(loginAt(url, "alice", "secret")), "Error logging in: Failed");
  auto refused = wiki.LoginRequests();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_THAT(refused[0].Param("lgtoken"), Optional(std::string("forged")));

  // Once the wiki has issued a token, that one is sent instead.
  wiki.SetRawReply(R"({"login":{"result":"NeedToken","token":"issued+\\"}})");
  EXPECT_EQ(message(loginAt(url, "alice", "secret")), "Error logging in: NeedToken");
  auto requests = wiki.LoginRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[0].Param("lgtoken"), Optional(std::string("forged")));
  EXPECT_EQ(requests[1].Count("lgtoken"), 1);
  EXPECT_THAT(requests[1].Param("lgtoken"), Optional(std::string("issued+\\")));
}

TEST_F(LoginTest, ConcurrentLoginsOfOneClientKeepTheirOwnSessions) {
  auto client = Client::Make(wiki.APIURL(), identification);
  ASSERT_TRUE(client);
  constexpr int attempts = 8;
  std::vector<std::string> outcomes(attempts);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < attempts; ++i) {
      threads.emplace_back(
          [&, i] { outcomes[i] = message(i % 2 ? client->Login("alice", "secret") : client->Login("bob", "wrong")); });
    }
  }
  for (int i = 0; i < attempts; ++i) {
    EXPECT_EQ(outcomes[i], i % 2 ? "(signed in)" : "Error logging in: Failed") << i;
  }
  // A shared cookie store would have sent one attempt's session with another.
  for (const auto& request : wiki.LoginRequests()) {
    EXPECT_TRUE(request.issuedCookie.empty() || request.cookie.empty());
  }
  EXPECT_EQ(wiki.LoginRequests().size(), 2u * attempts);
}

// --- credentials ---

struct CredentialsCase {
  const char* name;
  const char* user;
  const char* password;
  const char* expected;  // "(signed in)" or the error message
  size_t requests;
};

class CredentialsTest : public LoginTest, public ::testing::WithParamInterface<CredentialsCase> {};

TEST_P(CredentialsTest, Outcome) {
  const auto& c = GetParam();
  EXPECT_EQ(message(login(c.user, c.password)), c.expected);
  EXPECT_EQ(wiki.LoginRequests().size(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CredentialsTest,
    ::testing::Values(CredentialsCase{"rightPassword", "alice", "secret", "(signed in)", 2},
                      CredentialsCase{"passwordWithFormCharacters", "bob", "p&ss=w+rd %\\ \xC3\xA9", "(signed in)", 2},
                      CredentialsCase{"wrongPassword", "alice", "Secret", "Error logging in: Failed", 2},
                      CredentialsCase{"unknownUser", "mallory", "secret", "Error logging in: Failed", 2},
                      CredentialsCase{"emptyUser", "", "secret", "empty username supplied", 0},
                      CredentialsCase{"emptyPassword", "alice", "", "empty password supplied", 0},
                      CredentialsCase{"bothEmpty", "", "", "empty username supplied", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- what the wiki answers ---

struct ReplyCase {
  const char* name;
  const char* body;  // answers every login request verbatim
  const char* expected;
  size_t requests;
};

class ReplyTest : public LoginTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTest, Outcome) {
  const auto& c = GetParam();
  wiki.SetRawReply(c.body);
  EXPECT_EQ(message(login("alice", "secret")), c.expected);
  EXPECT_EQ(wiki.LoginRequests().size(), c.requests);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplyTest,
    ::testing::Values(ReplyCase{"successAtOnce",
                                R"({"warnings":{"login":{"*":"deprecated"}},)"
                                R"("login":{"result":"Success","lgusername":"alice"}})",
                                "(signed in)", 1},
                      ReplyCase{"errorObject",
                                R"({"error":{"code":"readonly","info":"The wiki is in )"
                                R"(read-only mode."},"login":{"result":"Success"}})",
                                "readonly: The wiki is in read-only mode.", 1},
                      ReplyCase{"errorWithoutInfo", R"({"error":{"code":"internal"}})", "internal: ", 1},
                      ReplyCase{"errorWithEmptyCodeIgnored",
                                R"({"error":{"code":"","info":"x"},)"
                                R"("login":{"result":"Success"}})",
                                "(signed in)", 1},
                      ReplyCase{"otherResult", R"({"login":{"result":"Aborted"}})", "Error logging in: Aborted", 1},
                      ReplyCase{"failedWithReason",
                                R"({"login":{"result":"Failed","reason":"Incorrect )"
                                R"(username or password entered. Please try again."}})",
                                "Error logging in: Failed", 1},
                      ReplyCase{"needTokenForever", R"({"login":{"result":"NeedToken","token":"abc+\\"}})",
                                "Error logging in: NeedToken", 2},
                      ReplyCase{"notAnObject", "[1,2]", "value is not an object", 1},
                      ReplyCase{"stringDocument", R"("Success")", "value is not an object", 1},
                      ReplyCase{"noLoginMember", R"({"warnings":{}})", "Error logging in: ", 1},
                      ReplyCase{"nullLogin", R"({"login":null})", "Error logging in: ", 1},
                      ReplyCase{"emptyLoginObject", R"({"login":{}})", "Error logging in: ", 1},
                      ReplyCase{"emptyResult", R"({"login":{"result":""}})", "Error logging in: ", 1},
                      ReplyCase{"loginNotAnObject", R"({"login":"Success"})", "value is not an object", 1},
                      ReplyCase{"resultNotAString", R"({"login":{"result":1}})", "value is not a string", 1},
                      ReplyCase{"tokenNotAString", R"({"login":{"result":"NeedToken","token":7}})",
                                "value is not a string", 1},
                      ReplyCase{"html", "<html><body>Database error</body></html>", "syntax error", 1},
                      ReplyCase{"emptyBody", "", "incomplete JSON", 1},
                      ReplyCase{"truncated", R"({"login":{"result":"Succ)", "incomplete JSON", 1},
                      ReplyCase{"trailingText", R"({"login":{"result":"Success"}} <br>)", "extra data", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginTest, ErrorObjectOfTheWiki) {
  wiki.SetMode(Mode::Error);
  EXPECT_EQ(message(login("alice", "secret")), "readapidenied: You need read permission to use this module.");
}

TEST_F(LoginTest, GarbageReplyGivesTheDecodersMessage) {
  wiki.SetMode(Mode::Garbage);
  EXPECT_EQ(message(login("alice", "secret")), "syntax error");
}

TEST_F(LoginTest, SecondNeedTokenFailsAfterTwoRequests) {
  wiki.SetMode(Mode::NeedTokenTwice);
  EXPECT_EQ(message(login("alice", "secret")), "Error logging in: NeedToken");
  auto requests = wiki.LoginRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[1].cookie, HasSubstr(requests[0].issuedCookie));
}

TEST_F(LoginTest, OversizedReplyIsRefused) {
  std::string body = R"({"login":{"result":"Success","pad":")";
  body.append(2 << 20, 'x');
  body += "\"}}";
  wiki.SetRawReply(body);
  EXPECT_EQ(message(login("alice", "secret")), "the wiki's reply is larger than 1048576 bytes");
}

// --- transport ---

TEST_F(LoginTest, UnreachableWikiGivesTheTransportsMessage) {
  const auto port = std::to_string(support::wiki::UnusedPort());
  EXPECT_THAT(message(loginAt("http://127.0.0.1:" + port + "/w/api.php", "alice", "secret")),
              MatchesRegex("Failed to connect to 127\\.0\\.0\\.1 port " + port +
                           " after [0-9]+ ms: Couldn't connect to "
                           "server"));
}

TEST_F(LoginTest, UnusablePortGivesTheTransportsMessage) {
  EXPECT_EQ(message(loginAt("http://127.0.0.1:99999/w/api.php", "alice", "secret")),
            "URL using bad/illegal format or missing URL");
}

TEST_F(LoginTest, RedirectsAreNotFollowed) {
  Listener elsewhere;
  wiki.SetRedirect(elsewhere.URL() + "/w/api.php");
  // The moved page is the answer: not JSON.
  EXPECT_EQ(message(login("alice", "secret")), "syntax error");
  EXPECT_EQ(wiki.LoginRequests().size(), 1u);
  EXPECT_FALSE(elsewhere.Connected()) << "the password went to the redirect's address";
}

struct SlowCase {
  const char* name;
  Mode mode;
  std::chrono::milliseconds delay;
  Timeouts timeouts;
  size_t requests;
};

class SlowWikiTest : public LoginTest, public ::testing::WithParamInterface<SlowCase> {};

TEST_P(SlowWikiTest, TimesOutWithTheTransportsMessage) {
  const auto& c = GetParam();
  wiki.SetMode(c.mode, c.delay);
  EXPECT_THAT(message(login("alice", "secret", c.timeouts)),
              MatchesRegex("Operation timed out after [0-9]+ milliseconds "
                           "with 0 bytes received"));
  EXPECT_EQ(wiki.LoginRequests().size(), c.requests);
}

using std::chrono::milliseconds;
INSTANTIATE_TEST_SUITE_P(Table, SlowWikiTest,
                         ::testing::Values(SlowCase{"neverAnswers", Mode::Silent, milliseconds(0),
                                                    Timeouts{milliseconds(1000), milliseconds(300)}, 1},
                                           SlowCase{"answersTooLate", Mode::Slow, milliseconds(3000),
                                                    Timeouts{milliseconds(1000), milliseconds(300)}, 1},
                                           // Each answer alone fits the bound, both together do not: the bound
                                           // covers the whole exchange, not each request.
                                           SlowCase{"boundCoversBothRequests", Mode::Slow, milliseconds(800),
                                                    Timeouts{milliseconds(1000), milliseconds(1200)}, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the environment's proxies and the bound on waiting sign-ins ---

class ProxyEnvironmentTest : public LoginTest {
 protected:
  void SetUp() override {
    for (const char* name : proxyVariables) ::setenv(name, proxy.URL().c_str(), 1);
    for (const char* name : {"NO_PROXY", "no_proxy"}) ::unsetenv(name);
  }
  void TearDown() override {
    for (const char* name : proxyVariables) ::unsetenv(name);
  }
  static constexpr const char* proxyVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                                   "HTTPS_PROXY", "ALL_PROXY",  "all_proxy"};
  Listener proxy;
};

TEST_F(ProxyEnvironmentTest, PasswordsNeverGoThroughAProxy) {
  const Timeouts quick{milliseconds(1000), milliseconds(1500)};
  EXPECT_EQ(message(login("alice", "secret", quick)), "(signed in)");
  EXPECT_EQ(wiki.LoginRequests().size(), 2u);
  EXPECT_FALSE(proxy.Connected()) << "the proxy saw the sign-in";

  // With the wiki unreachable, a proxy would carry the sign-in on.
  const auto port = std::to_string(support::wiki::UnusedPort());
  EXPECT_THAT(message(loginAt("http://127.0.0.1:" + port + "/w/api.php", "alice", "secret", quick)),
              StartsWith("Failed to connect to 127.0.0.1 port " + port));
  EXPECT_FALSE(proxy.Connected()) << "the proxy saw the sign-in";
}

TEST_F(LoginTest, AllSlotsHeldRefusesAtOnceWithoutAskingTheWiki) {
  Slots slots(1);
  auto client = Client::Make(wiki.APIURL(), identification, {}, &slots);
  ASSERT_TRUE(client);
  {
    auto held = slots.TryTake();
    ASSERT_TRUE(held);
    EXPECT_FALSE(slots.TryTake());
    EXPECT_EQ(message(client->Login("alice", "secret")), Client::BusyMessage);
    EXPECT_TRUE(wiki.LoginRequests().empty());
    // Credentials are checked before a slot is needed.
    EXPECT_EQ(message(client->Login("alice", "")), "empty password supplied");
  }
  // Sign-ins give their slot back however they end.
  wiki.SetRawReply(R"({"login":{"result":"Aborted"}})");
  EXPECT_EQ(message(client->Login("alice", "secret")), "Error logging in: Aborted");
  wiki.SetMode(Mode::Normal);
  EXPECT_EQ(message(client->Login("alice", "secret")), "(signed in)");
  EXPECT_EQ(slots.InUse(), 0u);
}

// --- the endpoint ---

struct URLCase {
  const char* name;
  const char* url;
  const char* expected;  // "" when the client is made
};

class MakeTest : public ::testing::TestWithParam<URLCase> {};

TEST_P(MakeTest, AcceptsOnlyHTTPURLsWithAHost) {
  const auto& c = GetParam();
  auto client = Client::Make(c.url, identification);
  EXPECT_EQ(client ? std::string() : client.error().message, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MakeTest,
    ::testing::Values(URLCase{"https", "https://wiki.example.org/w/api.php", ""},
                      URLCase{"upperCaseSchemeWithQuery", "HTTP://wiki.example.org:8080/w/api.php?uselang=de#x", ""},
                      URLCase{"empty", "", "invalid URL: mismatch"},
                      URLCase{"noScheme", "wiki.example.org/w/api.php", "invalid URL: mismatch"},
                      URLCase{"space", "http://wiki example.org/", "invalid URL: leftover"},
                      URLCase{"ftp", "ftp://wiki.example.org/w/api.php", "invalid URL: scheme is not http or https"},
                      URLCase{"noHost", "http:///w/api.php", "invalid URL: no host"},
                      URLCase{"noAuthority", "http:wiki.example.org", "invalid URL: no host"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform::mediawiki
