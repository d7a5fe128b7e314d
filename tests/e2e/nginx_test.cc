// Two site processes behind Debian's nginx with deploy/nginx/talewell.conf
// as shipped (only its addresses and certificate paths changed): members
// stay signed in on one process from the sign-in on, over TLS, and when one
// process stops only its own members are signed out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e/child_process.h"
#include "e2e/site_process.h"
#include "support/wiki/wiki_standin.h"

namespace {

using namespace std::chrono_literals;
using e2e::RunCommand;
using e2e::SiteProcess;

constexpr int kMembers = 20;
constexpr int kRequests = 50;

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the one occurrence of `from`; a test failure when there is none,
// so that the test follows the example as it changes.
void replaceOnce(std::string& text, const std::string& from, const std::string& to) {
  auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << "deploy/nginx/talewell.conf no longer holds: " << from;
  text.replace(at, from.size(), to);
}

std::string withServerSettings(std::string config, const std::string& settings) {
  auto at = config.find(R"("server":{)");
  config.insert(at + 10, settings + ",");
  return config;
}

class BehindNginx : public testing::Test {
 protected:
  void SetUp() override {
    auto s = support::db::ServerFromEnvironment();
    ASSERT_TRUE(s) << s.error().message;
    auto made = support::db::Database::Create(*s);
    ASSERT_TRUE(made) << made.error().message;
    db = std::move(*made);

    std::vector<support::wiki::Account> accounts;
    for (int i = 0; i < kMembers; ++i) accounts.push_back({"member" + std::to_string(i), "pw" + std::to_string(i)});
    wiki = std::make_unique<support::wiki::WikiStandIn>(accounts);

    for (int i = 0; i < 2; ++i) {
      sitePorts[i] = SiteProcess::FreePort();
      adminPorts[i] = SiteProcess::FreePort();
      std::string config = withServerSettings(e2e::SiteConfig(*s, db->Name(), sitePorts[i], wiki->APIURL()),
                                              R"("url":"https://archive.test:)" + std::to_string(tlsPort) +
                                                  R"(","proxy":"127.0.0.1","admin":"127.0.0.1:)" +
                                                  std::to_string(adminPorts[i]) + R"(")");
      sites[i] =
          std::make_unique<SiteProcess>(e2e::SiteOptions{.config = config, .copyTemplates = true, .copyUI = true});
      ASSERT_TRUE(sites[i]->Start(sitePorts[i])) << sites[i]->Log();
    }
    startNginx();
  }

  void startNginx() {
    dir = sites[0]->Dir() / "nginx";
    std::filesystem::create_directories(dir);
    ::chmod(sites[0]->Dir().c_str(), 0755);  // nginx's workers run as another user
    ::chmod(dir.c_str(), 0755);
    auto cert = RunCommand(
        "/usr/bin/openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
        "-subj /CN=archive.test -keyout " +
        (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string());
    ASSERT_EQ(cert.status, 0) << cert.output;

    std::string site = readFile(SiteProcess::SourceDir() + "/deploy/nginx/talewell.conf");
    replaceOnce(site, "server 127.0.0.1:8081", "server 127.0.0.1:" + std::to_string(sitePorts[0]));
    replaceOnce(site, "server 127.0.0.1:8082", "server 127.0.0.1:" + std::to_string(sitePorts[1]));
    replaceOnce(site, "    listen 80;\n    listen [::]:80;\n",
                "    listen 127.0.0.1:" + std::to_string(httpPort) + ";\n");
    replaceOnce(site, "    listen 443 ssl http2;\n    listen [::]:443 ssl http2;\n",
                "    listen 127.0.0.1:" + std::to_string(tlsPort) + " ssl http2;\n");
    replaceOnce(site, "/etc/ssl/certs/archive.example.org.pem", (dir / "cert.pem").string());
    replaceOnce(site, "/etc/ssl/private/archive.example.org.key", (dir / "key.pem").string());
    std::ofstream(dir / "talewell.conf") << site;
    std::ofstream(dir / "nginx.conf") << "worker_processes 1;\nerror_log " << (dir / "error.log").string()
                                      << " warn;\nevents {}\nhttp {\n  access_log off;\n"
                                      << "  client_body_temp_path " << (dir / "body").string() << ";\n"
                                      << "  proxy_temp_path " << (dir / "proxy").string() << ";\n"
                                      << "  fastcgi_temp_path " << (dir / "fastcgi").string() << ";\n"
                                      << "  uwsgi_temp_path " << (dir / "uwsgi").string() << ";\n"
                                      << "  scgi_temp_path " << (dir / "scgi").string() << ";\n"
                                      << "  include " << (dir / "talewell.conf").string() << ";\n}\n";
    nginx = std::make_unique<e2e::ChildProcess>(
        std::vector<std::string>{"/usr/sbin/nginx", "-p", dir.string(), "-c", (dir / "nginx.conf").string(), "-g",
                                 "daemon off; pid " + (dir / "nginx.pid").string() + ";"},
        dir, dir / "nginx.out");
    for (int i = 0; i < 300 && !accepting(); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(accepting()) << readFile(dir / "nginx.out") << readFile(dir / "error.log");
  }

  bool accepting() { return support::http::Connection::Open(tlsPort).has_value(); }

  // curl from the member's own loopback address, so that nginx tells the
  // members apart as it would tell apart visitors.
  std::string curl(int member) const {
    return "/usr/bin/curl -sk --interface 127.0.0." + std::to_string(10 + member) +
           " --resolve archive.test:" + std::to_string(tlsPort) + ":127.0.0.1 -b " + jar(member) + " -c " + jar(member);
  }
  std::string url(const std::string& path) const { return "https://archive.test:" + std::to_string(tlsPort) + path; }
  std::string jar(int member) const { return (dir / ("jar" + std::to_string(member))).string(); }

  // The statuses of `n` GET /user/login by the member, one connection:
  // 302 signed in, 200 not.
  std::string checks(int member, int n) const {
    std::string command = curl(member) + " -w '%{http_code}\\n'";
    for (int i = 0; i < n; ++i) command += " -o /dev/null " + url("/user/login");
    return RunCommand(command).output;
  }

  double sessions(int site) {
    auto m = support::http::Fetch(adminPorts[site],
                                  {.method = "GET", .target = "/metrics", .headers = {}, .body = {}, .version = 11});
    std::smatch found;
    static const std::regex line(R"(\ntalewell_sessions_open ([0-9]+)\n)");
    if (!m || !std::regex_search(m->body, found, line)) return -1;
    return std::stod(found[1].str());
  }

  std::unique_ptr<support::db::Database> db;
  std::unique_ptr<support::wiki::WikiStandIn> wiki;
  std::uint16_t sitePorts[2]{}, adminPorts[2]{};
  std::uint16_t httpPort = SiteProcess::FreePort(), tlsPort = SiteProcess::FreePort();
  std::unique_ptr<SiteProcess> sites[2];
  std::filesystem::path dir;
  std::unique_ptr<e2e::ChildProcess> nginx;
};

TEST_F(BehindNginx, MembersStayOnTheirProcessAndOnlyAStoppedOnesMembersAreSignedOut) {
  // Every member signs in as a browser would (the form's Origin), then makes
  // its requests, all at once.
  std::vector<std::future<std::string>> runs;
  for (int m = 0; m < kMembers; ++m)
    runs.push_back(std::async(std::launch::async, [this, m] {
      std::string signIn = curl(m) + " -o /dev/null -w '%{http_code}\\n' -H 'Origin: " + url("") +
                           "' -d 'username=member" + std::to_string(m) + "&password=pw" + std::to_string(m) + "' " +
                           url("/user/login");
      std::string statuses = RunCommand(signIn).output;
      return statuses + checks(m, kRequests);
    }));
  std::string allSignedIn = "302\n";
  for (int i = 0; i < kRequests; ++i) allSignedIn += "302\n";
  for (int m = 0; m < kMembers; ++m) EXPECT_EQ(runs[m].get(), allSignedIn) << "member " << m;

  // The cookie came over TLS through the trusted proxy: Secure, HttpOnly.
  EXPECT_NE(readFile(jar(0)).find("#HttpOnly_archive.test\tFALSE\t/\tTRUE\t"), std::string::npos) << readFile(jar(0));
  // Plain HTTP is sent to HTTPS.
  auto plain =
      support::http::Fetch(httpPort, {.method = "GET", .target = "/", .headers = {}, .body = {}, .version = 11});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 301);

  double onFirst = sessions(0), onSecond = sessions(1);
  EXPECT_EQ(onFirst + onSecond, kMembers);
  EXPECT_GT(onFirst, 0) << "the members are spread over both processes";
  EXPECT_GT(onSecond, 0);

  // The first process stops in order; nginx sends its members to the other,
  // which does not know them. The second process's members stay signed in.
  sites[0]->Signal(SIGTERM);
  ASSERT_EQ(sites[0]->WaitExit(15s), 0) << sites[0]->Log();
  int signedOut = 0, stillIn = 0;
  for (int m = 0; m < kMembers; ++m) {
    std::string after = checks(m, 3);
    if (after == "200\n200\n200\n")
      ++signedOut;
    else if (after == "302\n302\n302\n")
      ++stillIn;
    else
      ADD_FAILURE() << "member " << m << " flickers: " << after;
  }
  EXPECT_EQ(signedOut, onFirst);
  EXPECT_EQ(stillIn, onSecond);
}

}  // namespace
