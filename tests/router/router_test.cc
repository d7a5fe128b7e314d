#include "router/router.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "router/auth/registry.h"
#include "router/auth/session.h"
#include "router/fake_authenticator.h"
#include "support/recording_writer.h"

namespace {

using platform::http::Request;
using testing_support::RecordingWriter;

Request get(std::string target, std::string method = "GET") {
  Request r;
  r.method = std::move(method);
  EXPECT_TRUE(r.SetTarget(target));
  return r;
}

// A route that records what it saw and answers or declines.
struct Probe {
  explicit Probe(bool handles = true) : handle(handles) {}
  bool handle;
  int calls = 0;
  std::string prefix, method;
  auth::User* user = nullptr;
  router::FunctionHandlerFunc fn() {
    return [this](std::string_view p, router::ResponseWriter& w, router::Request& r, auth::User* u) {
      ++calls;
      prefix = p;
      method = r.method;
      user = u;
      if (handle) w.Write("handled");
      return handle;
    };
  }
};

TEST(RouterDispatch, NoRoutesAnswers404WithPathAndNoRouteHeaders) {
  router::Router r;
  RecordingWriter w;
  auto req = get("/Some%20Where");
  r.ServeHTTP(w, req);
  EXPECT_EQ(w.status, 404);
  EXPECT_EQ(w.body, "Not Found: /Some Where");
  EXPECT_EQ(w.sent.Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_FALSE(w.sent.Has("X-Route-Path"));
  EXPECT_FALSE(w.sent.Has("X-Route-Index"));
}

// The defaults lead every response in the order given, the 404 included; a
// name given twice keeps its first place and its last value, and a route may
// still replace one.
TEST(RouterDispatch, DefaultHeadersLeadEveryResponseInOrder) {
  router::Router r;
  r.DefaultHeader("X-A", "1");
  r.DefaultHeader("X-B", "2");
  r.DefaultHeader("x-a", "3");
  r.Function("/mine/", [](std::string_view, router::ResponseWriter& w, router::Request&, auth::User*) {
    w.Header().Set("X-B", "route");
    w.Write("ok");
    return true;
  });
  using Fields = std::vector<std::pair<std::string, std::string>>;
  auto fields = [](const platform::http::Headers& h) { return Fields(h.begin(), h.end()); };

  RecordingWriter missing;
  auto notFound = get("/elsewhere");
  r.ServeHTTP(missing, notFound);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(fields(missing.sent), (Fields{{"X-A", "3"}, {"X-B", "2"}, {"Content-Type", "text/plain; charset=utf-8"}}));

  RecordingWriter routed;
  auto mine = get("/mine/x");
  r.ServeHTTP(routed, mine);
  EXPECT_EQ(fields(routed.sent),
            (Fields{{"X-A", "3"}, {"X-B", "route"}, {"X-Route-Path", "/mine/"}, {"X-Route-Index", "0"}}));

  // A writer that already holds fields gets the defaults set over them.
  RecordingWriter held;
  held.Header().Set("x-b", "before");
  held.Header().Set("X-Other", "kept");
  r.ServeHTTP(held, notFound);
  EXPECT_EQ(fields(held.sent),
            (Fields{{"x-b", "2"}, {"X-Other", "kept"}, {"X-A", "3"}, {"Content-Type", "text/plain; charset=utf-8"}}));
}

struct MatchCase {
  std::string name, prefix, path;
  bool matches;
  std::string matched;
};

class RouterMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(RouterMatch, PrefixAgainstLowerCasedPath) {
  const auto& c = GetParam();
  router::Router r;
  Probe probe;
  r.Function(c.prefix, probe.fn());
  RecordingWriter w;
  auto req = get(c.path);
  r.ServeHTTP(w, req);
  EXPECT_EQ(probe.calls, c.matches ? 1 : 0);
  if (c.matches) {
    EXPECT_EQ(probe.prefix, c.matched);
    EXPECT_EQ(w.sent.Get("X-Route-Path"), c.matched);
    EXPECT_EQ(w.sent.Get("X-Route-Index"), "0");
  } else {
    EXPECT_EQ(w.status, 404);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RouterMatch,
                         testing::Values(MatchCase{"root_matches_all", "/", "/any/thing", true, "/"},
                                         MatchCase{"case_insensitive_path", "/ui/", "/UI/app.css", true, "/UI/"},
                                         MatchCase{"upper_prefix_never", "/Items/", "/Items/", false, ""},
                                         MatchCase{"shorter_path", "/items/", "/items", false, ""},
                                         MatchCase{"text_not_segment", "/api/tags", "/api/tagsfoo", true, "/api/tags"},
                                         MatchCase{"unicode_lower", "/\xc3\xa4", "/%C3%84x", true, "/\xc3\x84"},
                                         MatchCase{"decoded_path", "/a b/", "/A%20B/c", true, "/A B/"}),
                         [](const auto& info) { return info.param.name; });

TEST(RouterDispatch, DeclinedRouteFallsThroughAndLastMatchHeadersStay) {
  router::Router r;
  Probe first(false), second;
  r.Function("/", first.fn());
  r.Function("/", second.fn());
  RecordingWriter w;
  auto req = get("/x");
  r.ServeHTTP(w, req);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(w.sent.Get("X-Route-Index"), "1");

  router::Router declining;
  Probe a(false), b(false);
  declining.Function("/", a.fn());
  declining.Function("/nothing/", b.fn());
  declining.Function("/other/", Probe{}.fn());
  RecordingWriter w2;
  auto req2 = get("/nothing/here/");
  declining.ServeHTTP(w2, req2);
  EXPECT_EQ(w2.status, 404);
  EXPECT_EQ(w2.body, "Not Found: /nothing/here/");
  EXPECT_EQ(w2.sent.Get("X-Route-Index"), "1");
  EXPECT_EQ(w2.sent.Get("X-Route-Path"), "/nothing/");
}

// A handler sees its own route's fields, whether it then answers or
// declines; one that answers without writing still names its route, and the
// fields keep their place in the response.
TEST(RouterDispatch, EachHandlerSeesItsOwnRouteFields) {
  std::vector<std::string> seen;
  auto looking = [&seen](bool handles) {
    return [&seen, handles](std::string_view, router::ResponseWriter& w, router::Request&, auth::User*) {
      const platform::http::Headers& h = w.Header();
      seen.push_back(std::string(h.Get("X-Route-Path")) + " " + std::string(h.Get("X-Route-Index")));
      return handles;
    };
  };
  auto quiet = [](bool handles) {
    return [handles](std::string_view, router::ResponseWriter&, router::Request&, auth::User*) { return handles; };
  };
  router::Router r;
  r.DefaultHeader("X-A", "1");
  r.Function("/", looking(false));
  r.Function("/other/", looking(true));  // does not match
  r.Function("/nothing/", quiet(false));
  r.Function("/nothing/h", looking(false));
  r.Function("/", quiet(true));
  r.Function("/", looking(true));  // never reached
  RecordingWriter w;
  auto req = get("/Nothing/here");
  r.ServeHTTP(w, req);
  EXPECT_EQ(seen, (std::vector<std::string>{"/ 0", "/Nothing/h 3"}));
  EXPECT_FALSE(w.wroteHeader());
  using Fields = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(Fields(w.Header().begin(), w.Header().end()),
            (Fields{{"X-A", "1"}, {"X-Route-Path", "/"}, {"X-Route-Index", "4"}}));
}

TEST(RouterDispatch, MethodOverrideIsUpperCasedAfterTheBodyWasParsed) {
  router::Router r;
  Probe probe;
  r.Function("/", probe.fn());
  RecordingWriter w;
  auto req = get("/things?name=query", "POST");
  req.header.Set("Content-Type", "application/x-www-form-urlencoded");
  req.header.Set("x-method", "delete");
  req.body = "name=body+value";
  r.ServeHTTP(w, req);
  EXPECT_EQ(probe.method, "DELETE");
  EXPECT_EQ(req.form.Get("name"), "body value");

  Probe getProbe;
  router::Router r2;
  r2.Function("/", getProbe.fn());
  auto plain = get("/");
  plain.header.Set("X-Method", "patch");
  r2.ServeHTTP(w, plain);
  EXPECT_EQ(getProbe.method, "PATCH");
}

// Mounted routes decline, so the 404 shows the last matching route's prefix.
std::string mountedPrefix(std::string_view mountAt, std::string subPrefix, const std::string& path) {
  router::Router sub;
  sub.Function(std::move(subPrefix), [](auto, auto&, auto&, auto*) { return false; });
  router::Router main;
  main.Mount(mountAt, sub);
  RecordingWriter w;
  auto req = get(path);
  main.ServeHTTP(w, req);
  return std::string(w.sent.Get("X-Route-Path"));
}

TEST(RouterMount, JoinsPrefixesReplacingOnlyTheFirstDoubleSlash) {
  EXPECT_EQ(mountedPrefix("/user", "/login", "/user/login"), "/user/login");
  EXPECT_EQ(mountedPrefix("/", "/", "/x"), "/");
  EXPECT_EQ(mountedPrefix("/", "/stories/", "/stories/x"), "/stories/");
  EXPECT_EQ(mountedPrefix("/a/", "//b", "/a//b"), "/a//b");
  EXPECT_EQ(mountedPrefix("/a/", "//b", "/a/b"), "") << "only the first // is joined";
}

TEST(RouterMount, KeepsSubRouterOrderAndSharesRouteObjects) {
  router::Router sub;
  Probe first(false), second;
  sub.Function("/", first.fn());
  sub.Function("/stories/", second.fn());
  router::Router main;
  main.Function("/user/", Probe{}.fn());
  main.Mount("/", sub);
  sub.Function("/late/", Probe{}.fn());  // registered after the mount: not in main

  RecordingWriter w;
  auto req = get("/stories/x");
  main.ServeHTTP(w, req);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(second.calls, 1);
  EXPECT_EQ(w.sent.Get("X-Route-Index"), "2");

  RecordingWriter late;
  auto lateReq = get("/late/x");
  main.ServeHTTP(late, lateReq);
  EXPECT_EQ(late.status, 404);

  // The same route objects mounted again take the new prefixes in both places.
  main.Mount("/again", sub);
  RecordingWriter again;
  auto againReq = get("/stories/x");
  main.ServeHTTP(again, againReq);
  EXPECT_EQ(again.status, 404);
}

TEST(RouterMount, IntoItselfEndsTheProcessAtStartUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        router::Router r;
        r.Function("/a/", Probe{}.fn());
        r.Mount("/b", r);
      },
      testing::ExitedWithCode(1), "router: a router cannot be mounted into itself \\(at \"/b\"\\)");
}

TEST(RouterMount, RouteRegisteredTwiceUsesItsLastPrefix) {
  auto route = std::make_shared<router::FunctionHandler>(
      [](std::string_view, router::ResponseWriter&, router::Request&, auth::User*) { return false; });
  router::Router r;
  r.Route("/first/", route);
  r.Route("/second/", route);
  RecordingWriter w;
  auto req = get("/first/x");
  r.ServeHTTP(w, req);
  EXPECT_FALSE(w.sent.Has("X-Route-Index"));
  RecordingWriter w2;
  auto req2 = get("/second/x");
  r.ServeHTTP(w2, req2);
  EXPECT_EQ(w2.sent.Get("X-Route-Index"), "1");
}

class RouterSessions : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auth::Register(std::make_shared<testing_support::FakeAuthenticator>("fake", std::set<std::string>{"alice"}));
  }
  Request withCookie(const std::string& value) {
    auto r = get("/");
    r.header.Add("Cookie", "other=1; " + auth::SessionCookieName + "=" + value);
    return r;
  }
  std::shared_ptr<auth::Session> openFor(const std::string& name) {
    auto method = auth::FindAuthenticator("fake");
    auto user = auth::NewUser(method, name, "member", std::nullopt);
    return auth::Sessions().OpenSession(user);
  }
};

TEST_F(RouterSessions, CookieResolvesToUserWithSessionAttached) {
  auto session = openFor("alice");
  router::Router r;
  Probe probe;
  std::shared_ptr<auth::Session> attached;
  r.Function("/", [&](std::string_view p, router::ResponseWriter& w, router::Request& req, auth::User* u) {
    if (u) attached = u->Session;
    return probe.fn()(p, w, req, u);
  });
  RecordingWriter w;
  auto req = withCookie(session->ID);
  r.ServeHTTP(w, req);
  ASSERT_NE(probe.user, nullptr);
  EXPECT_EQ(attached, session);
}

TEST_F(RouterSessions, UnknownSessionOrUserOrMethodMeansNoUser) {
  auto nobody = openFor("nobody");  // the authenticator finds no such user
  for (const std::string& cookie : {std::string("not-a-session"), std::string(), nobody->ID}) {
    router::Router r;
    Probe probe;
    r.Function("/", probe.fn());
    RecordingWriter w;
    auto req = withCookie(cookie);
    r.ServeHTTP(w, req);
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.user, nullptr) << cookie;
  }
  EXPECT_NE(auth::Sessions().FindSession(nobody->ID), nullptr) << "the session stays open";
}

TEST_F(RouterSessions, LogoutDuringHandlingClosesTheSession) {
  auto session = openFor("alice");
  router::Router r;
  r.Function("/", [](std::string_view, router::ResponseWriter&, router::Request&, auth::User* u) {
    if (u) u->Logout();
    return true;
  });
  RecordingWriter w;
  auto req = withCookie(session->ID);
  r.ServeHTTP(w, req);
  EXPECT_EQ(auth::Sessions().FindSession(session->ID), nullptr);

  router::Router after;
  Probe probe;
  after.Function("/", probe.fn());
  RecordingWriter w2;
  auto again = withCookie(session->ID);
  after.ServeHTTP(w2, again);
  EXPECT_EQ(probe.user, nullptr);
}

// The observer hears each request's route index, as its response carries
// it when the status goes out, with the status and a time.
TEST(RouterObserver, HearsTheRouteAndStatusOfEveryRequest) {
  router::Router r;
  r.Function("/", [](std::string_view, router::ResponseWriter&, router::Request&, auth::User*) { return false; });
  r.Function("/page/", [](std::string_view, router::ResponseWriter& w, router::Request&, auth::User*) {
    w.Write("page");
    return true;
  });
  r.Function("/teapot/", [](std::string_view, router::ResponseWriter& w, router::Request&, auth::User*) {
    w.WriteHeader(418);
    w.WriteHeader(200);  // only the first status counts
    return true;
  });
  r.Function("/fails/", [](std::string_view, router::ResponseWriter&, router::Request&, auth::User*) -> bool {
    throw std::runtime_error("broken");
  });
  r.Function("/fails-late/", [](std::string_view, router::ResponseWriter& w, router::Request&, auth::User*) -> bool {
    w.Write("partly");
    throw std::runtime_error("broken");
  });
  std::string route;
  int status = 0;
  std::chrono::nanoseconds took{-1};
  r.Observe([&](std::string_view heardRoute, int heardStatus, std::chrono::nanoseconds heardTook) {
    route = heardRoute;
    status = heardStatus;
    took = heardTook;
  });
  struct Case {
    std::string target, route;
    int status;
  };
  for (const Case& c : {
           Case{"/page/x", "1", 200},
           Case{"/teapot/", "2", 418},
           Case{"/elsewhere", "0", 404},
           Case{"/fails/", "", 500},
           Case{"/fails-late/", "4", 500},
       }) {
    RecordingWriter w;
    auto req = get(c.target);
    try {
      r.ServeHTTP(w, req);
    } catch (const std::runtime_error&) {
      EXPECT_EQ(c.status, 500) << c.target;
    }
    EXPECT_EQ(route, c.route) << c.target;
    EXPECT_EQ(status, c.status) << c.target;
    EXPECT_GE(took.count(), 0) << c.target;
    took = std::chrono::nanoseconds{-1};
  }
  router::Router none;
  none.Observe([&](std::string_view heardRoute, int heardStatus, std::chrono::nanoseconds) {
    route = heardRoute;
    status = heardStatus;
  });
  RecordingWriter w;
  auto req = get("/x");
  none.ServeHTTP(w, req);
  EXPECT_EQ(route, "");
  EXPECT_EQ(status, 404);
}

}  // namespace
