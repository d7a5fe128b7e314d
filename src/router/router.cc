#include "router/router.h"

#include "platform/log/log.h"
#include "platform/text/ascii.h"
#include "router/auth/registry.h"
#include "router/auth/session.h"
#include "router/lower.h"
#include "router/route_writer.h"
#include "router/static.h"

namespace router {

namespace {

// Every route's prefix is tried on every request, and nearly all differ from
// the path in their second byte (the first is the "/" of both): looking at
// it before a comparison of the whole saves a call a route.
bool underPrefix(std::string_view path, std::string_view prefix) {
  if (prefix.size() > path.size()) return false;
  if (prefix.size() > 1 && path[1] != prefix[1]) return false;
  return path.starts_with(prefix);
}

}  // namespace

void Router::Route(std::string prefix, std::shared_ptr<const router::Route> route) {
  for (auto& earlier : routes_)
    if (earlier.route == route) earlier.prefix = prefix;
  routes_.push_back({std::move(route), std::move(prefix)});
}

void Router::Function(std::string prefix, FunctionHandlerFunc function) {
  Route(std::move(prefix), std::make_shared<FunctionHandler>(std::move(function)));
}

void Router::Static(std::string prefix, std::string directory, platform::http::CompressedFiles& coded,
                    std::vector<platform::path::FileID> hidden) {
  Route(std::move(prefix), std::make_shared<router::Static>(std::move(directory), coded, std::move(hidden)));
}

Resource& Router::Resource(std::string prefix, ResourceFunc list, ResourceFunc create, ResourceIDFunc get,
                           ResourceIDFunc update, ResourceIDFunc remove) {
  auto resource = std::make_shared<router::Resource>(std::move(list), std::move(create), std::move(get),
                                                     std::move(update), std::move(remove));
  router::Resource& ref = *resource;
  Route(std::move(prefix), std::move(resource));
  return ref;
}

void Router::Mount(std::string_view prefix, const Router& sub) {
  // Copying a router's routes into itself would append to the list being
  // read; it is a mistake in the route table, caught at start-up.
  if (&sub == this) platform::log::Fatalf("router: a router cannot be mounted into itself (at \"{}\")", prefix);
  for (const auto& [route, own] : sub.routes_) {
    std::string joined = std::string(prefix) + own;
    if (auto pos = joined.find("//"); pos != std::string::npos) joined.erase(pos, 1);
    Route(std::move(joined), route);
  }
}

void Router::DefaultHeader(std::string name, std::string value) {
  // A name given twice keeps its first place and its last value, as setting
  // both in turn on a response would; serve relies on the names differing.
  bool replaced = false;
  for (auto& [have, earlier] : defaultHeaders_)
    if (platform::text::EqualFoldASCII(have, name)) {
      earlier = std::move(value);
      replaced = true;
      break;
    }
  if (!replaced) defaultHeaders_.emplace_back(std::move(name), std::move(value));
  // Every response carries them, made ready once: checked, and their bytes
  // as a response head writes them.
  cleanDefaults_ = {};
  for (const auto& [have, given] : defaultHeaders_)
    if (!cleanDefaults_.Add(have, given))
      platform::log::Fatalf("router: the default header \"{}\" is not a valid field", have);
}

void Router::Observe(Observer observer) { observer_ = std::move(observer); }

void Router::ServeHTTP(ResponseWriter& w, Request& r) const {
  RouteWriter routed(w, static_cast<bool>(observer_));
  if (!observer_) return serve(routed, r);
  const auto start = std::chrono::steady_clock::now();
  try {
    serve(routed, r);
  } catch (...) {
    // The server answers 500 for a handler that throws.
    observer_(routed.Route(), 500, std::chrono::steady_clock::now() - start);
    throw;
  }
  observer_(routed.Route(), routed.Status(), std::chrono::steady_clock::now() - start);
}

void Router::serve(RouteWriter& w, Request& r) const {
  platform::http::Headers& h = w.Header();
  // A response starts with no fields, so the defaults need no lookup.
  if (h.empty())
    h.AddClean(cleanDefaults_);
  else
    for (const auto& [name, value] : defaultHeaders_) h.Set(name, value);
  (void)r.ParseForm();  // a malformed form leaves the values parsed so far

  if (auto override = r.header.Get("X-Method"); !override.empty()) {
    r.method = platform::text::ToUpperASCII(override);
  }

  std::optional<auth::User> user;
  std::shared_ptr<auth::Session> session;
  if (auto cookie = r.Cookie(auth::SessionCookieName)) {
    session = auth::Sessions().FindSession(*cookie);
    if (session) {
      auto found = auth::FindUser(session->UserID);
      if (found && *found) {
        user = std::move(**found);
        user->Session = session;
      }
    }
  }
  auth::User* userPtr = user ? &*user : nullptr;

  std::string loweredCopy;
  std::string_view lowered = r.path;
  if (!IsLowerASCII(r.path)) {
    loweredCopy = ToLower(r.path);
    lowered = loweredCopy;
  }
  for (std::size_t i = 0; i < routes_.size(); ++i) {
    const auto& [route, prefix] = routes_[i];
    if (!underPrefix(lowered, prefix) || r.path.size() < prefix.size()) continue;

    std::string_view matched = std::string_view(r.path).substr(0, prefix.size());
    w.Offer(matched, i);
    if (!route->Handle(matched, w, r, userPtr)) continue;

    w.Settle();
    if (userPtr && userPtr->LoggedOut()) auth::Sessions().CloseSession(session->ID);
    return;
  }

  // The last route tried, if any, names itself on the 404 too.
  w.Header().Set("Content-Type", "text/plain; charset=utf-8");
  w.WriteHeader(404);
  w.Write("Not Found: ");
  w.Write(r.path);
}

}  // namespace router
