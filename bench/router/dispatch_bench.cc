// Dispatch through a twelve-route table shaped like the site's, for a
// signed-in member: form parsing, the session lookup, user resolution and
// the prefix scan, with handlers that do no work of their own.
#include <benchmark/benchmark.h>

#include "router/auth/registry.h"
#include "router/auth/session.h"
#include "router/router.h"
#include "support/recording_writer.h"

namespace {

class Members final : public auth::Authenticator {
 public:
  std::optional<auth::User> Find(std::string_view id) const override {
    return auth::NewUser(shared_from_this(), std::string(id), "member", auth::UserData{{"role", "member"}});
  }
  std::string ID() const override { return "wiki"; }
  platform::Result<auth::User> Login(std::string_view n, std::string_view) const override {
    return auth::NewUser(shared_from_this(), std::string(n), "member", std::nullopt);
  }
  std::string Name() const override { return "Wiki"; }
  platform::Result<auth::User> Register(std::string_view, std::string_view, const auth::UserData&) const override {
    return platform::Fail("Registration not allowed");
  }
};

// The list routes decline what is not theirs exactly as the site's do.
router::FunctionHandlerFunc lister(bool index) {
  return [index](std::string_view prefix, auto& w, auto& r, auth::User*) {
    if (r.method != "GET") return false;
    if (index && r.path.size() > prefix.size()) return false;
    if (!index && r.path.rfind('/') >= prefix.size()) return false;
    w.Write("ok");
    return true;
  };
}

router::Router& siteShapedRouter() {
  static router::Router* main = [] {
    auto* r = new router::Router;
    auto declineAll = [](std::string_view, auto&, auto&, auth::User*) { return false; };
    r->Function("/user/login", declineAll);
    r->Function("/user/logout", declineAll);
    r->Function("/", lister(true));
    r->Function("/", lister(false));
    for (const char* p : {"/ooc/", "/info/", "/news/", "/items/", "/documents/", "/background/", "/stories/"})
      r->Function(p, lister(false));
    r->Function("/ui/", declineAll);
    auth::Register(std::make_shared<Members>());
    return r;
  }();
  return *main;
}

void dispatch(benchmark::State& state, const char* target) {
  auto& router = siteShapedRouter();
  auto method = auth::FindAuthenticator("wiki");
  auto user = auth::NewUser(method, "alice", "member", std::nullopt);
  std::string cookie = "theme=dark; sessid=" + auth::Sessions().OpenSession(user)->ID;
  for (auto _ : state) {
    platform::http::Request r;
    (void)r.SetTarget(target);
    r.header.Add("Host", "archive.example");
    r.header.Add("Cookie", cookie);
    testing_support::RecordingWriter w;
    router.ServeHTTP(w, r);
    benchmark::DoNotOptimize(w.body);
  }
}

BENCHMARK_CAPTURE(dispatch, stories_tag_route10, "/stories/Dark_Forest?sort=name");
BENCHMARK_CAPTURE(dispatch, index_route2, "/");
BENCHMARK_CAPTURE(dispatch, not_found, "/nothing/here/");

}  // namespace

BENCHMARK_MAIN();
