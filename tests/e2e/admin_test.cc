// The admin listener seen from outside: a real Prometheus scrapes /metrics
// and a query returns the site's request count; the caches' figures are
// those of the caches the routes use; promtool finds nothing to fault in the
// exposition; /healthz follows the database.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "e2e/child_process.h"
#include "e2e/site_process.h"

namespace {

using namespace std::chrono_literals;
using e2e::SiteProcess;

// The site's configuration with "admin" added to its server group.
std::string withAdmin(std::string config, std::uint16_t adminPort) {
  auto at = config.find(R"("server":{)");
  config.insert(at + 10, R"("admin":"127.0.0.1:)" + std::to_string(adminPort) + R"(",)");
  return config;
}

support::http::Response get(std::uint16_t port, const std::string& target) {
  auto r = support::http::Fetch(port, {.method = "GET", .target = target, .headers = {}, .body = {}, .version = 11});
  EXPECT_TRUE(r) << target << ": " << (r ? "" : r.error().message);
  return r ? *r : support::http::Response{};
}

class Admin : public testing::Test {
 protected:
  void start(const support::db::Server& account) {
    port = SiteProcess::FreePort();
    adminPort = SiteProcess::FreePort();
    site = std::make_unique<SiteProcess>(e2e::SiteOptions{
        .config = withAdmin(e2e::SiteConfig(account, db->Name(), port, "http://127.0.0.1:1/"), adminPort),
        .copyTemplates = true,
        .copyUI = true});
    ASSERT_TRUE(site->Start(port)) << site->Log();
  }
  void SetUp() override {
    auto s = support::db::ServerFromEnvironment();
    ASSERT_TRUE(s) << s.error().message;
    server = *s;
    auto made = support::db::Database::Create(server);
    ASSERT_TRUE(made) << made.error().message;
    db = std::move(*made);
  }

  support::db::Server server;
  std::unique_ptr<support::db::Database> db;
  std::unique_ptr<SiteProcess> site;
  std::uint16_t port = 0, adminPort = 0;
};

TEST_F(Admin, PrometheusScrapesTheRequestCount) {
  start(server);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(get(port, "/").status, 200);
  EXPECT_EQ(get(port, "/nothing/here").status, 404);
  EXPECT_EQ(get(adminPort, "/").status, 404) << "the admin listener serves none of the site's routes";
  EXPECT_EQ(get(port, "/metrics").status, 404) << "and the site none of the admin's";
  for (int i = 0; i < 2; ++i) {
    auto css = support::http::Fetch(port, {.method = "GET",
                                           .target = "/ui/site.css",
                                           .headers = {{"Accept-Encoding", "gzip"}},
                                           .body = {},
                                           .version = 11});
    ASSERT_TRUE(css) << css.error().message;
    EXPECT_EQ(css->Header("Content-Encoding"), "gzip");
  }

  // What promtool makes of the exposition as it stands.
  auto metrics = get(adminPort, "/metrics");
  ASSERT_EQ(metrics.status, 200);
  EXPECT_EQ(metrics.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_NE(metrics.body.find("talewell_http_requests_total{route=\"2\",code=\"200\"} 5\n"), std::string::npos)
      << metrics.body;
  EXPECT_NE(metrics.body.find("talewell_http_requests_total{route=\"3\",code=\"404\"} 2\n"), std::string::npos)
      << "/nothing/here and the site's /metrics";
  // The figures of the very caches the routes keep their pages and files in:
  // the index rendered once and kept, the stylesheet compressed once.
  for (const char* line : {"\ntalewell_kept_pages_hits_total 4\n", "\ntalewell_kept_pages_misses_total 1\n",
                           "\ntalewell_coded_copies_hits_total{cache=\"files\"} 1\n",
                           "\ntalewell_coded_copies_misses_total{cache=\"files\"} 1\n"})
    EXPECT_NE(metrics.body.find(line), std::string::npos) << line << metrics.body;
  std::ofstream(site->Dir() / "metrics.txt") << metrics.body;
  auto lint = e2e::RunCommand("/usr/bin/promtool check metrics < " + (site->Dir() / "metrics.txt").string());
  EXPECT_EQ(lint.status, 0) << lint.output;
  EXPECT_EQ(lint.output, "") << "promtool finds nothing to fault";

  // A real Prometheus, scraping every second.
  std::uint16_t promPort = SiteProcess::FreePort();
  auto dir = site->Dir() / "prometheus";
  std::filesystem::create_directories(dir / "data");
  std::ofstream(dir / "prometheus.yml") << "global:\n  scrape_interval: 1s\n"
                                        << "scrape_configs:\n  - job_name: talewell\n    static_configs:\n"
                                        << "      - targets: ['127.0.0.1:" << adminPort << "']\n";
  e2e::ChildProcess prometheus(
      {"/usr/bin/prometheus", "--config.file=" + (dir / "prometheus.yml").string(),
       "--storage.tsdb.path=" + (dir / "data").string(), "--web.listen-address=127.0.0.1:" + std::to_string(promPort)},
      dir, dir / "log");
  const std::string query = "/api/v1/query?query=talewell_http_requests_total%7Broute%3D%222%22%2Ccode%3D%22200%22%7D";
  static const std::regex value(R"re("value":\[[0-9.]+,"([0-9]+)"\])re");
  std::string seen;
  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline && prometheus.Running()) {
    auto r =
        support::http::Fetch(promPort, {.method = "GET", .target = query, .headers = {}, .body = {}, .version = 11});
    std::smatch m;
    if (r && r->status == 200 && std::regex_search(r->body, m, value)) {
      seen = m[1].str();
      if (seen == "5") break;
    }
    std::this_thread::sleep_for(200ms);
  }
  std::ifstream log(dir / "log");
  std::string logText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, "5") << "Prometheus's answer for the index's requests; its log:\n" << logText;
}

TEST_F(Admin, HealthFollowsTheDatabase) {
  struct Case {
    std::string password;
    int status;
    std::string body;
  };
  for (const Case& c :
       {Case{server.password, 200, "ok\n"}, Case{server.password + "x", 503, "database: Access denied for user"}}) {
    support::db::Server account = server;
    account.password = c.password;
    start(account);
    auto health = get(adminPort, "/healthz");
    EXPECT_EQ(health.status, c.status);
    EXPECT_TRUE(health.body.starts_with(c.body)) << health.body;
    site.reset();
  }
}

TEST_F(Admin, AnAddressThatDoesNotParseEndsTheStart) {
  SiteProcess bad(
      e2e::SiteOptions{.config = R"({"db":{"port":1},"server":{"host":"127.0.0.1","port":0,"admin":"localhost"}})",
                       .copyTemplates = true,
                       .copyUI = true});
  EXPECT_EQ(bad.RunToExit(), 1);
  EXPECT_NE(bad.Log().find("server.admin \"localhost\" is not an address such as 127.0.0.1:9464"), std::string::npos)
      << bad.Log();
}

}  // namespace
