#include "platform/http/request.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::http {
namespace {

std::vector<std::pair<std::string, std::string>> pairs(const Values& v) {
  return {v.begin(), v.end()};
}

TEST(RequestTarget, DecodesPathAndKeepsRawQuery) {
  Request r;
  ASSERT_TRUE(r.SetTarget("/a%20b/Dark_Forest?x=1&y=%2e"));
  EXPECT_EQ(r.target, "/a%20b/Dark_Forest?x=1&y=%2e");
  EXPECT_EQ(r.path, "/a b/Dark_Forest");
  EXPECT_EQ(r.rawQuery, "x=1&y=%2e");

  ASSERT_TRUE(r.SetTarget("/UI/App.CSS"));
  EXPECT_EQ(r.path, "/UI/App.CSS");
  EXPECT_EQ(r.rawQuery, "");
}

TEST(RequestTarget, RejectsBadTargets) {
  for (std::string_view bad : {"/a%zz", "/a%2", "/a?q=%zz", "x/y", "", "/a b", "/a?x=1#frag"}) {
    Request r;
    EXPECT_FALSE(r.SetTarget(bad)) << bad;
  }
}

Request formRequest(std::string method, std::string contentType, std::string body, std::string target) {
  Request r;
  r.method = std::move(method);
  EXPECT_TRUE(r.SetTarget(target));
  if (!contentType.empty()) r.header.Set("Content-Type", contentType);
  r.body = std::move(body);
  return r;
}

TEST(RequestForm, BodyValuesComeBeforeQueryValues) {
  Request r = formRequest("POST", "application/x-www-form-urlencoded", "a=1&b=John+Doe&pw=a%2Bb%26c",
                          "/login?a=q&c=3+4");
  ASSERT_TRUE(r.ParseForm());
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(pairs(r.form), (std::vector<P>{{"a", "1"}, {"b", "John Doe"}, {"pw", "a+b&c"},
                                           {"a", "q"}, {"c", "3 4"}}));
  EXPECT_EQ(r.FormValue("a"), "1");
  EXPECT_EQ(r.FormValue("missing"), "");
  // Parsing again adds nothing.
  ASSERT_TRUE(r.ParseForm());
  EXPECT_EQ(pairs(r.form).size(), 5u);
}

TEST(RequestForm, BodyOnlyForFormPostsPutsAndPatches) {
  struct Case {
    std::string method, type;
    bool bodyParsed;
  };
  for (const Case& c : {Case{"POST", "application/x-www-form-urlencoded; charset=UTF-8", true},
                        Case{"PUT", "Application/X-WWW-Form-Urlencoded", true},
                        Case{"PATCH", "application/x-www-form-urlencoded", true},
                        Case{"GET", "application/x-www-form-urlencoded", false},
                        Case{"DELETE", "application/x-www-form-urlencoded", false},
                        Case{"POST", "application/json", false},
                        Case{"POST", "", false}}) {
    Request r = formRequest(c.method, c.type, "b=2", "/?q=1");
    ASSERT_TRUE(r.ParseForm());
    EXPECT_EQ(r.form.Has("b"), c.bodyParsed) << c.method << " " << c.type;
    EXPECT_EQ(r.FormValue("q"), "1");
  }
}

TEST(RequestForm, BadEscapesFailAndKeepTheRest) {
  Request r = formRequest("POST", "application/x-www-form-urlencoded", "a=%zz&b=2", "/?q=1");
  EXPECT_FALSE(r.ParseForm());
  EXPECT_EQ(r.FormValue("q"), "1");
  EXPECT_FALSE(r.form.Has("b"));
}

TEST(RequestForm, TooLargeBodyIsLeftUnparsed) {
  Request r = formRequest("POST", "application/x-www-form-urlencoded", "a=1", "/?q=1");
  r.bodyTooLarge = true;
  EXPECT_TRUE(r.ParseForm());
  EXPECT_FALSE(r.form.Has("a"));
  EXPECT_EQ(r.FormValue("q"), "1");
}

TEST(RequestCookie, FindsTheNamedCookieAcrossHeaders) {
  Request r;
  r.header.Add("Cookie", "sessid2=wrong; theme=\"dark\"");
  r.header.Add("cookie", " other=1 ;sessid=abc123 ; sessid=second");
  EXPECT_EQ(r.Cookie("sessid"), "abc123");
  EXPECT_EQ(r.Cookie("theme"), "dark");
  EXPECT_EQ(r.Cookie("other"), "1");
  EXPECT_EQ(r.Cookie("missing"), std::nullopt);
  EXPECT_EQ(r.Cookie("sess"), std::nullopt);
}

}  // namespace
}  // namespace platform::http
