#include "platform/http/request.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace platform::http {
namespace {

std::vector<std::pair<std::string, std::string>> pairs(const Values& v) { return {v.begin(), v.end()}; }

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

struct TargetCase {
  std::string name, target;
  bool ok;
  std::string path, rawQuery;
};

class RequestTargets : public testing::TestWithParam<TargetCase> {};

TEST_P(RequestTargets, ParseOrFail) {
  const TargetCase& c = GetParam();
  Request r;
  auto set = r.SetTarget(c.target);
  ASSERT_EQ(set.has_value(), c.ok) << (set ? "" : set.error().message);
  if (c.ok) {
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.rawQuery, c.rawQuery);
  } else {
    EXPECT_EQ(r.target, "/") << "a refused target leaves the request as it was";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RequestTargets,
                         testing::Values(
                             // What browsers and tools send: taken as it is.
                             TargetCase{"pipe_in_query", "/?a=b|c", true, "/", "a=b|c"},
                             TargetCase{"brackets_in_query", "/?tags[]=x", true, "/", "tags[]=x"},
                             TargetCase{"lone_percent_in_query", "/?q=100%", true, "/", "q=100%"},
                             TargetCase{"bad_escape_in_query", "/?x=%zz", true, "/", "x=%zz"},
                             TargetCase{"fragment_sign_in_query", "/a?x=1#frag", true, "/a", "x=1#frag"},
                             TargetCase{"brackets_in_path", "/stories/a[1]", true, "/stories/a[1]", ""},
                             TargetCase{"pipe_in_path", "/a|b", true, "/a|b", ""},
                             TargetCase{"caret_braces_backquote", "/a^{b}`c", true, "/a^{b}`c", ""},
                             TargetCase{"raw_utf8_in_path", "/stories/D\xC3\xA4rk", true, "/stories/D\xC3\xA4rk", ""},
                             TargetCase{"escaped_utf8_in_path", "/stories/D%C3%A4rk", true, "/stories/D\xC3\xA4rk", ""},
                             TargetCase{"cache_buster", "/ui/site.css?v=1|2", true, "/ui/site.css", "v=1|2"},
                             TargetCase{"plus_stays_in_path", "/a+b%20c", true, "/a+b c", ""},
                             TargetCase{"encoded_slash_decodes", "/a%2Fb", true, "/a/b", ""},
                             TargetCase{"empty_query", "/x?", true, "/x", ""},
                             TargetCase{"second_question_mark", "/x?a=?b", true, "/x", "a=?b"},
                             TargetCase{"absolute_form", "http://example.org/a%20b?x=1", true, "/a b", "x=1"},
                             TargetCase{"absolute_form_no_path", "https://example.org", true, "/", ""},
                             TargetCase{"absolute_form_query_only", "http://example.org?x=1", true, "/", "x=1"},
                             // What cannot be a request target.
                             TargetCase{"empty", "", false, "", ""}, TargetCase{"relative", "x/y", false, "", ""},
                             TargetCase{"asterisk", "*", false, "", ""},
                             TargetCase{"authority_only", "example.org:443", false, "", ""},
                             TargetCase{"scheme_without_host", "http:///x", false, "", ""},
                             TargetCase{"bad_scheme", "1http://h/x", false, "", ""},
                             TargetCase{"space", "/a b", false, "", ""}, TargetCase{"tab", "/a\tb", false, "", ""},
                             TargetCase{"control_byte",
                                        "/a\x01"
                                        "b",
                                        false, "", ""},
                             TargetCase{"control_byte_in_query", "/a?x=\x7f", false, "", ""},
                             TargetCase{"bad_escape_in_path", "/a%zz", false, "", ""},
                             TargetCase{"short_escape_in_path", "/a%2", false, "", ""},
                             TargetCase{"lone_percent_in_path", "/100%", false, "", ""}),
                         [](const auto& info) { return info.param.name; });

// Every byte at every place of a short and a long target: only the
// controls, space and DEL are refused. ("%" is left out: it starts an
// escape.)
TEST(RequestTarget, RefusesControlBytesAtAnyPlace) {
  for (std::size_t size : {6u, 24u}) {
    for (std::size_t at = 1; at < size; ++at) {
      for (int b = 0; b < 256; ++b) {
        if (b == '%') continue;
        std::string target(size, 'a');
        target[0] = '/';
        target[at] = static_cast<char>(b);
        Request r;
        const bool refused = b <= 0x20 || b == 0x7f;
        EXPECT_EQ(r.SetTarget(target).has_value(), !refused) << size << " " << at << " " << b;
        EXPECT_EQ(r.target, refused ? "/" : target) << size << " " << at << " " << b;
      }
    }
  }
}

// A request given a second target keeps nothing of the first.
TEST(RequestTarget, ASecondTargetReplacesTheFirst) {
  Request r;
  ASSERT_TRUE(r.SetTarget("/a/much/longer/path/than/fits/inline?with=a&long=query"));
  ASSERT_TRUE(r.SetTarget("/b"));
  EXPECT_EQ(r.target, "/b");
  EXPECT_EQ(r.path, "/b");
  EXPECT_EQ(r.rawQuery, "");
  ASSERT_TRUE(r.SetTarget(std::string_view(r.target).substr(0, 1)));
  EXPECT_EQ(r.target, "/");
  EXPECT_EQ(r.path, "/");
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
  Request r =
      formRequest("POST", "application/x-www-form-urlencoded", "a=1&b=John+Doe&pw=a%2Bb%26c", "/login?a=q&c=3+4");
  ASSERT_TRUE(r.ParseForm());
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(pairs(r.form), (std::vector<P>{{"a", "1"}, {"b", "John Doe"}, {"pw", "a+b&c"}, {"a", "q"}, {"c", "3 4"}}));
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
                        Case{"POST", "application/json", false}, Case{"POST", "", false}}) {
    Request r = formRequest(c.method, c.type, "b=2", "/?q=1");
    ASSERT_TRUE(r.ParseForm());
    EXPECT_EQ(r.form.Has("b"), c.bodyParsed) << c.method << " " << c.type;
    EXPECT_EQ(r.FormValue("q"), "1");
  }
}

struct FormCase {
  std::string name, body, query;
  std::vector<std::pair<std::string, std::string>> values;
  bool clean;  // no pair was skipped
};

class RequestForms : public testing::TestWithParam<FormCase> {};

TEST_P(RequestForms, KeepEveryWellFormedPair) {
  const FormCase& c = GetParam();
  Request r = formRequest("POST", "application/x-www-form-urlencoded", c.body, "/login?" + c.query);
  EXPECT_EQ(r.ParseForm().has_value(), c.clean);
  EXPECT_EQ(pairs(r.form), c.values);
}

using P = std::pair<std::string, std::string>;
INSTANTIATE_TEST_SUITE_P(
    Table, RequestForms,
    testing::Values(
        FormCase{"lone_percent_in_body", "username=alice&password=100%", "", {P{"username", "alice"}}, false},
        FormCase{"bad_escape_first", "a=%zz&b=2", "q=1", {P{"b", "2"}, P{"q", "1"}}, false},
        FormCase{"bad_escape_in_name", "%G1=x&b=2", "", {P{"b", "2"}}, false},
        FormCase{"short_escape_in_query", "a=1", "x=%2&y=2", {P{"a", "1"}, P{"y", "2"}}, false},
        FormCase{"bad_pairs_on_both_sides", "a=%&b=1", "c=%%&d=%41", {P{"b", "1"}, P{"d", "A"}}, false},
        FormCase{
            "browser_characters", "a=b|c", "tags[]=x&v=1|2", {P{"a", "b|c"}, P{"tags[]", "x"}, P{"v", "1|2"}}, true},
        FormCase{"raw_utf8", "name=D\xC3\xA4rk", "", {P{"name", "D\xC3\xA4rk"}}, true},
        FormCase{"plus_and_escapes", "n=John+Doe&pw=a%2Bb%26c", "", {P{"n", "John Doe"}, P{"pw", "a+b&c"}}, true},
        FormCase{"empty_pairs_and_bare_names", "&a&&=v&", "b=", {P{"a", ""}, P{"", "v"}, P{"b", ""}}, true},
        FormCase{"equals_in_value", "k=a=b", "", {P{"k", "a=b"}}, true}),
    [](const auto& info) { return info.param.name; });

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
