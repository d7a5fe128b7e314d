// Headers, cookies, redirects, dates and status texts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/http/cookie.h"
#include "platform/http/date.h"
#include "platform/http/headers.h"
#include "platform/http/redirect.h"
#include "platform/http/status.h"

namespace platform::http {
namespace {

// Checks the header, cookie, redirect, date and status helpers without a network. RecordingWriter
// stands in for the server's response: it keeps headers, status and body in public fields that the
// cookie and redirect tests read back. The first status wins, and a write before any status counts
// as 200, so a helper that writes its body too early shows up as a wrong status. The other tests
// compare return values directly.
class RecordingWriter : public ResponseWriter {
 public:
  Headers& Header() override { return headers; }
  void WriteHeader(int s) override {
    if (status == 0) status = s;
  }
  bool Write(std::string_view bytes) override {
    if (status == 0) status = 200;
    body.append(bytes);
    return true;
  }
  Headers headers;
  int status = 0;
  std::string body;
};

TEST(Headers, NamesIgnoreCaseAndSetReplacesAll) {
  Headers h;
  h.Add("Set-Cookie", "a=1");
  h.Add("set-cookie", "b=2");
  EXPECT_EQ(h.Values("SET-COOKIE").size(), 2u);
  // With two fields of one name, Get gives the first one added, while Values gives both.
  EXPECT_EQ(h.Get("Set-Cookie"), "a=1");
  h.Set("SET-cookie", "c=3");
  EXPECT_EQ(h.Values("Set-Cookie").size(), 1u);
  EXPECT_EQ(h.Get("set-cookie"), "c=3");
  h.Del("Set-Cookie");
  EXPECT_FALSE(h.Has("Set-Cookie"));
  EXPECT_EQ(h.Get("Set-Cookie"), "");
}

TEST(Headers, CountsNamesAndKeepsOrderPastTheFirstRoom) {
  Headers h;
  EXPECT_EQ(h.Count("Host"), 0u);
  // Multiples of 3 from 0 to 18 give seven "Via" fields. The other 13 names are distinct, from X-1
  // to X-19.
  for (int i = 0; i < 20; ++i) h.Add(i % 3 == 0 ? "Via" : "X-" + std::to_string(i), std::to_string(i));
  EXPECT_EQ(h.Count("via"), 7u);
  EXPECT_EQ(h.Count("X-1"), 1u);
  EXPECT_EQ(h.Count("X-"), 0u);  // a prefix of a name is another name
  h.Set("VIA", "last");
  EXPECT_EQ(h.Count("Via"), 1u);
  std::vector<std::string> names;
  for (const auto& [name, value] : h) names.push_back(name);
  // Set folded the seven "Via" fields into one, which leaves 1 + 13 = 14 fields.
  ASSERT_EQ(names.size(), 14u);
  EXPECT_EQ(names.front(), "Via");  // Set keeps the first field's place
  EXPECT_EQ(h.Get("via"), "last");
  EXPECT_EQ(names.back(), "X-19");
}

// A list given up keeps its slots for the next list on the thread: what it
// held never shows, and a name it held twice is no reason for a later list
// to lose fields.
TEST(Headers, ListsTakenAgainStartEmpty) {
  {
    Headers earlier;
    for (int i = 0; i < 40; ++i) earlier.Add(i % 2 ? "Via" : "X-" + std::to_string(i), std::string(600, 'v'));
    Headers second = earlier;
    Headers third;
    third.Add("Via", "a");
    third.Add("Via", "b");
  }
  struct Step {
    const char* op;  // "set", "add", "del"
    const char* name;
    const char* value;
  };
  const std::vector<Step> steps = {
      {"set", "A", "1"}, {"set", "B", "2"}, {"add", "A", "3"}, {"set", "a", "4"},
      {"set", "C", "5"}, {"del", "B", ""},  {"add", "D", "6"}, {"del", "d", ""},
  };
  for (int round = 0; round < 3; ++round) {
    Headers h;
    EXPECT_TRUE(h.empty());
    EXPECT_EQ(h.Count("Via"), 0u);
    EXPECT_EQ(h.Get("X-0"), "");
    for (const Step& s : steps) {
      if (std::string_view(s.op) == "set") h.Set(s.name, s.value);
      if (std::string_view(s.op) == "add") h.Add(s.name, s.value);
      if (std::string_view(s.op) == "del") h.Del(s.name);
    }
    std::vector<std::string> got;
    for (const auto& [name, value] : h) got.push_back(name + "=" + value);
    EXPECT_EQ(got, (std::vector<std::string>{"A=4", "C=5"})) << "round " << round;
    Headers copy = h;
    copy.Clear();
    copy.Set("E", "7");
    EXPECT_EQ(copy.Count("A"), 0u);
    EXPECT_EQ(h.Count("A"), 1u);
  }
}

std::vector<std::string> fieldsOf(const Headers& h) {
  std::vector<std::string> got;
  for (const auto& [name, value] : h) got.push_back(name + "=" + value);
  return got;
}

TEST(CleanRun, RefusesWhatCouldNotGoOnTheWire) {
  CleanRun run;
  EXPECT_FALSE(run.Add("Bad Name", "v"));
  EXPECT_FALSE(run.Add("X-Split", "a\r\nInjected: 1"));
  EXPECT_TRUE(run.Add("X-A", "1"));
  EXPECT_EQ(run.Bytes(), "X-A: 1\r\n");
}

// A list whose first slots, from its last use on the thread, hold a run
// takes them without copying: what it then shows must be exactly the run,
// whatever the list's last user did to those slots or to the run.
TEST(CleanRun, ListsTakenAgainShowTheRunAsItIsNow) {
  CleanRun run;
  ASSERT_TRUE(run.Add("X-A", "1"));
  ASSERT_TRUE(run.Add("X-B", "2"));
  const std::vector<std::string> runFields = {"X-A=1", "X-B=2"};
  const auto fresh = [&] {
    Headers h;
    h.AddClean(run);
    EXPECT_EQ(h.CleanFields(), run.Fields().size());
    EXPECT_EQ(h.CleanBytes(), run.Bytes());
    return fieldsOf(h);
  };
  struct Case {
    const char* what;
    std::function<void(Headers&)> change;
  };
  const std::vector<Case> cases = {
      {"nothing", [](Headers&) {}},
      {"a clean field set", [](Headers& h) { h.Set("x-b", "changed"); }},
      {"a clean field deleted", [](Headers& h) { h.Del("X-A"); }},
      {"cleared and refilled",
       [](Headers& h) {
         h.Clear();
         h.Add("Host", "example.org");
       }},
      {"moved from", [](Headers& h) { Headers taken = std::move(h); }},
  };
  for (const Case& c : cases) {
    {
      Headers h;
      h.AddClean(run);
      h.Add("Content-Type", "text/plain");
      c.change(h);
    }
    EXPECT_EQ(fresh(), runFields) << c.what;
  }

  // A list used once for a run (given back and taken again on this thread)
  // must not pass for another run, nor for this one after it changed.
  {
    Headers h;
    h.AddClean(run);
  }
  CleanRun other;
  ASSERT_TRUE(other.Add("X-A", "other"));
  {
    Headers h;
    h.AddClean(other);
    EXPECT_EQ(fieldsOf(h), (std::vector<std::string>{"X-A=other"}));
  }
  {
    Headers h;
    h.AddClean(run);
  }
  ASSERT_TRUE(run.Add("X-C", "3"));
  EXPECT_EQ(fresh(), (std::vector<std::string>{"X-A=1", "X-B=2", "X-C=3"}));

  // Changing a clean field ends the run's bytes: the head writes fields again.
  Headers h;
  h.AddClean(run);
  h.Set("X-B", "changed");
  EXPECT_EQ(h.CleanFields(), 1u);
  EXPECT_EQ(h.CleanBytes(), "");
  // Added to a list that is not empty, a run's fields are plain fields.
  Headers late;
  late.Add("Host", "h");
  late.AddClean(run);
  EXPECT_EQ(late.CleanFields(), 0u);
  EXPECT_EQ(fieldsOf(late), (std::vector<std::string>{"Host=h", "X-A=1", "X-B=2", "X-C=3"}));
}

TEST(Cookie, Format) {
  Cookie c{.name = "sessid", .value = "ab12", .path = "/", .expires = std::nullopt, .httpOnly = true};
  EXPECT_EQ(FormatCookie(c), "sessid=ab12; Path=/; HttpOnly");
  c.expires = std::chrono::system_clock::from_time_t(784111777);
  c.httpOnly = false;
  EXPECT_EQ(FormatCookie(c), "sessid=ab12; Path=/; Expires=Sun, 06 Nov 1994 08:49:37 GMT");
  RecordingWriter w;
  // Two cookies need two Set-Cookie fields, so SetCookie has to add. If it replaced the field, the
  // count below would be 1.
  SetCookie(w, c);
  SetCookie(w, c);
  EXPECT_EQ(w.headers.Values("Set-Cookie").size(), 2u);
}

TEST(Redirect, GetGetsEscapedBody) {
  RecordingWriter w;
  Request r;
  // The target would break out of the href attribute if it were copied into the body as it is.
  // Location carries it unchanged, and only the HTML gets character references.
  Redirect(w, r, "/a?x=\"><script>&y='1'", 302);
  EXPECT_EQ(w.status, 302);
  EXPECT_EQ(w.headers.Get("Location"), "/a?x=\"><script>&y='1'");
  EXPECT_EQ(w.headers.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(w.body, "<a href=\"/a?x=&#34;&gt;&lt;script&gt;&amp;y=&#39;1&#39;\">Found</a>.\n");
}

TEST(Redirect, HeadAndPostGetNoBody) {
  for (const char* method : {"HEAD", "POST"}) {
    RecordingWriter w;
    Request r;
    r.method = method;
    Redirect(w, r, "/", 303);
    EXPECT_EQ(w.status, 303);
    EXPECT_EQ(w.headers.Get("Location"), "/");
    EXPECT_EQ(w.body, "") << method;
  }
}

TEST(HTTPDate, FormatsAndParsesAllThreeForms) {
  // The same instant in seconds since 1970, which each of the three accepted spellings below must
  // give.
  auto t = std::chrono::system_clock::from_time_t(784111777);
  EXPECT_EQ(FormatHTTPDate(t), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(ParseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT"), t);
  EXPECT_EQ(ParseHTTPDate("Sunday, 06-Nov-94 08:49:37 GMT"), t);
  EXPECT_EQ(ParseHTTPDate("Sun Nov  6 08:49:37 1994"), t);
  EXPECT_EQ(ParseHTTPDate("yesterday"), std::nullopt);
  EXPECT_EQ(ParseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT trailing"), std::nullopt);

  // Years a nanosecond clock cannot hold (before 1677, after 2262).
  for (const char* far : {"Fri, 31 Dec 9999 23:59:59 GMT", "Mon, 01 Jan 0001 00:00:00 GMT",
                          "Sat, 01 Jan 1600 12:00:00 GMT", "Wed, 01 Jan 3000 00:00:00 GMT",
                          // Leap days, and a century that has none.
                          "Tue, 29 Feb 2000 23:59:59 GMT", "Thu, 29 Feb 1968 00:00:01 GMT",
                          "Mon, 01 Mar 2100 00:00:00 GMT", "Thu, 01 Jan 1970 00:00:00 GMT"}) {
    // Going there and back shows that no date is clamped or wrapped. The weekday is compared too,
    // so a wrong day count is noticed.
    auto parsed = ParseHTTPDate(far);
    ASSERT_TRUE(parsed) << far;
    EXPECT_EQ(FormatHTTPDate(*parsed), far);
  }
  // Past four digits the year is written whole, as wide as it is.
  using namespace std::chrono;
  EXPECT_EQ(FormatHTTPDate(sys_days{year{10000} / January / 1} + hours{7} + minutes{5} + seconds{9}),
            "Sat, 01 Jan 10000 07:05:09 GMT");
  // Order is checked apart from the text: a time that wrapped around could land on the wrong side
  // of 1994.
  EXPECT_LT(*ParseHTTPDate("Mon, 01 Jan 0001 00:00:00 GMT"), *ParseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT"));
  EXPECT_GT(*ParseHTTPDate("Fri, 31 Dec 9999 23:59:59 GMT"), *ParseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT"));
}

TEST(StatusText, KnownAndUnknown) {
  EXPECT_EQ(StatusText(404), "Not Found");
  EXPECT_EQ(StatusText(431), "Request Header Fields Too Large");
  // A code without a known text gives an empty string, not an error.
  EXPECT_EQ(StatusText(599), "");
}

}  // namespace
}  // namespace platform::http
