#include "admin/admin.h"

#include <charconv>
#include <string>

#include "admin/process_figures.h"
#include "controllers/usercontroller.h"
#include "controllers/wikiauth.h"
#include "platform/http/compressed_files.h"
#include "platform/http/encoding_writer.h"
#include "platform/log/log.h"
#include "router/auth/session.h"
#include "router/response/text.h"
#include "view/kept_pages.h"

namespace admin {

namespace {

using platform::metrics::Labels;
using platform::metrics::Samples;
using platform::metrics::Type;

struct Address {
  std::string host;
  std::int64_t port = -1;
};

// "host:port" or "[v6]:port"; the port is required.
std::optional<Address> parseAddress(std::string_view text) {
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon), port = text.substr(colon + 1);
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  Address a{std::string(host), 0};
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), a.port);
  if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || a.port > 65535) return std::nullopt;
  return a;
}

// Figures and health are of the moment: none of them is kept.
void answer(platform::http::ResponseWriter& w, int status, std::string_view contentType, std::string_view body) {
  w.Header().Set("Cache-Control", "no-store");
  response::Answer(w, status, contentType, body);
}

}  // namespace

Admin::Admin(platform::mysql::Pool& db, const controllers::Caches& caches)
    : db_(db), caches_(caches), latency_({0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10}) {}

std::unique_ptr<Admin> Admin::Open(std::string_view address, router::Router& site, platform::mysql::Pool& db,
                                   const controllers::Caches& caches) {
  if (address.empty()) return nullptr;
  auto at = parseAddress(address);
  if (!at) platform::log::Fatalf("server.start: server.admin \"{}\" is not an address such as 127.0.0.1:9464", address);

  std::unique_ptr<Admin> admin(new Admin(db, caches));
  admin->addFigures();
  site.Observe([a = admin.get()](std::string_view route, int status, std::chrono::nanoseconds took) {
    a->requests_.Add(route, status);
    a->latency_.Observe(std::chrono::duration<double>(took).count());
  });
  // One lane: a scrape or a health check now and then.
  admin->server_ = std::make_unique<platform::http::Server>(
      platform::http::ServerOptions{.host = at->host, .port = at->port, .ioThreads = 1},
      [a = admin.get()](platform::http::ResponseWriter& w, platform::http::Request& r) { a->ServeHTTP(w, r); });
  if (auto bound = admin->server_->Listen(); !bound)
    platform::log::Fatal("Failed to init admin listen: " + bound.error().message);
  platform::log::Printf("Admin: http://{}:{}/healthz and /metrics", at->host, admin->server_->Port());
  return admin;
}

void Admin::ServeHTTP(platform::http::ResponseWriter& w, platform::http::Request& r) {
  if (r.method != "GET" && r.method != "HEAD") {
    w.Header().Set("Allow", "GET, HEAD");
    return answer(w, 405, response::kPlainText, "Method Not Allowed\n");
  }
  if (r.path == "/healthz") {
    auto ran = db_.Exec("DO 1");
    if (!ran) return answer(w, 503, response::kPlainText, "database: " + ran.error().message + "\n");
    return answer(w, 200, response::kPlainText, "ok\n");
  }
  if (r.path == "/metrics") return answer(w, 200, "text/plain; version=0.0.4; charset=utf-8", registry_.Text());
  answer(w, 404, response::kPlainText, "Not Found: " + r.path);
}

void Admin::addFigures() {
  auto& m = registry_;
  m.Add("talewell_http_requests_total", "Requests answered by the site, by route index (X-Route-Index) and status.",
        Type::Counter, [this](Samples& s) { requests_.Write(s); });
  m.AddHistogram("talewell_http_request_duration_seconds",
                 "Time from a request's dispatch until its handler returned, writing excluded.", latency_);

  auto pool = [this](unsigned platform::mysql::PoolCounts::*field) {
    return [this, field] { return static_cast<double>(db_.Counts().*field); };
  };
  m.AddGauge("talewell_db_connections_open", "Database connections open or being opened.",
             pool(&platform::mysql::PoolCounts::open));
  m.AddGauge("talewell_db_connections_in_use", "Database connections running a statement or holding its rows.",
             pool(&platform::mysql::PoolCounts::inUse));
  m.AddGauge("talewell_db_waiting", "Statements waiting for a free database connection.",
             pool(&platform::mysql::PoolCounts::waiting));

  m.AddGauge("talewell_signins_in_flight", "Sign-ins waiting on the wiki now.",
             [] { return static_cast<double>(controllers::WikiSignIns().InUse()); });
  m.Add("talewell_signins_total", "Sign-ins through the login form, by outcome.", Type::Counter, [](Samples& s) {
    auto& counts = controllers::SignInOutcomes();
    s.Add(Labels({{"outcome", "success"}}), static_cast<double>(counts.succeeded.Value()));
    s.Add(Labels({{"outcome", "failure"}}), static_cast<double>(counts.failed.Value()));
  });

  m.Add("talewell_kept_pages_hits_total", "List requests answered with a kept page.", Type::Counter,
        [this](Samples& s) { s.Add("", static_cast<double>(caches_.KeptLists.Look().hits)); });
  m.Add("talewell_kept_pages_misses_total", "List requests that rendered their page.", Type::Counter,
        [this](Samples& s) { s.Add("", static_cast<double>(caches_.KeptLists.Look().misses)); });
  m.AddGauge("talewell_kept_pages_bytes", "Bytes of the kept list pages.",
             [this] { return static_cast<double>(caches_.KeptLists.Look().bytes); });

  // Compressed copies of pages (by their bytes) and of static files.
  auto coded = [this](Samples& s, auto field) {
    s.Add(Labels({{"cache", "pages"}}), static_cast<double>(caches_.Encoding.Coded.Look().*field));
    s.Add(Labels({{"cache", "files"}}), static_cast<double>(caches_.Files.Look().*field));
  };
  using Stats = platform::http::CacheStats;
  m.Add("talewell_coded_copies_hits_total", "Responses sent from a compressed copy made earlier.", Type::Counter,
        [coded](Samples& s) { coded(s, &Stats::hits); });
  m.Add("talewell_coded_copies_misses_total", "Look-ups of a compressed copy that found none.", Type::Counter,
        [coded](Samples& s) { coded(s, &Stats::misses); });
  m.Add("talewell_coded_copies_bytes", "Bytes held by the compressed copies.", Type::Gauge,
        [coded](Samples& s) { coded(s, &Stats::bytes); });

  m.AddGauge("talewell_sessions_open", "Sessions in memory, expired ones not yet removed included.",
             [] { return static_cast<double>(auth::Sessions().Size()); });
  m.AddGauge("process_resident_memory_bytes", "Resident memory of the process.",
             [] { return static_cast<double>(ReadProcessFigures().residentBytes); });
  m.AddGauge("process_threads", "Threads of the process.",
             [] { return static_cast<double>(ReadProcessFigures().threads); });
}

}  // namespace admin
