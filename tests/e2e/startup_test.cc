// Fatal start-up failures: one log line, exit status 1.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "e2e/site_process.h"

namespace {

using e2e::SiteOptions;
using e2e::SiteProcess;

std::string config(const std::string& server) {
  return R"({"view":{"title":"T"},"db":{"username":"nobody","database":"none","port":1},"server":)" + server + "}";
}

// Every line is "YYYY/MM/DD HH:MM:SS message".
void expectLogLines(const std::string& log) {
  static const std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} .*)");
  std::istringstream in(log);
  for (std::string l; std::getline(in, l);) EXPECT_TRUE(std::regex_match(l, line)) << l;
}

TEST(StartUp, NoConfigurationNamesAllFourPlaces) {
  SiteProcess site(SiteOptions{.config = "", .copyTemplates = true, .copyUI = true});
  ASSERT_EQ(site.RunToExit(), 1);
  std::string dir = site.Dir().string();
  std::string parent = site.Dir().parent_path().string();
  EXPECT_NE(site.Log().find("server.init: No configuration files found in either: /etc/velmor/talewell.json," + dir +
                            "/.config/velmor/talewell.json," + dir + "/talewell.json," + parent + "/talewell.json\n"),
            std::string::npos)
      << site.Log();
  expectLogLines(site.Log());
}

TEST(StartUp, BadConfigurationFilesAreFatal) {
  struct Case {
    std::string file, logged;
  };
  for (const Case& c : {Case{"  \n", "server.init: EOF\n"},
                        Case{config(R"({"port":"8080"})"), "server.init: json: cannot unmarshal string"}}) {
    SiteProcess site(SiteOptions{.config = c.file, .copyTemplates = true, .copyUI = true});
    EXPECT_EQ(site.RunToExit(), 1) << c.file;
    EXPECT_NE(site.Log().find(c.logged), std::string::npos) << site.Log();
  }
}

TEST(StartUp, AListPageOutsideItsRangeIsFatal) {
  for (const char* value : {"0", "-5", "10001"}) {
    std::string file = config(R"({"host":"127.0.0.1","port":1})");
    file.replace(file.find(R"("title":"T")"), 11, std::string(R"("title":"T","listPage":)") + value);
    SiteProcess site(SiteOptions{.config = file, .copyTemplates = true, .copyUI = true});
    EXPECT_EQ(site.RunToExit(), 1) << file;
    EXPECT_NE(site.Log().find(std::string("server.start: view.listPage ") + value + " is outside 1..10000"),
              std::string::npos)
        << site.Log();
  }
}

TEST(StartUp, MissingTemplateEndsTheProcessNamingTheView) {
  SiteProcess site(
      SiteOptions{.config = config(R"({"host":"127.0.0.1","port":1})"), .copyTemplates = true, .copyUI = true});
  std::filesystem::remove(site.Dir() / "view/templates/base/default.tmpl");
  ASSERT_EQ(site.RunToExit(), 1);
  EXPECT_NE(site.Log().find("Failed to register index: "), std::string::npos) << site.Log();
  EXPECT_EQ(site.Log().find("Running: "), std::string::npos);
}

TEST(StartUp, PortTakenLogsRunningThenFailsToListen) {
  std::uint16_t port = SiteProcess::FreePort();
  std::string server = R"({"host":"127.0.0.1","port":)" + std::to_string(port) + "}";
  SiteProcess holder(SiteOptions{.config = config(server), .copyTemplates = true, .copyUI = true});
  ASSERT_TRUE(holder.Start(port)) << holder.Log();

  SiteProcess second(SiteOptions{.config = config(server), .copyTemplates = true, .copyUI = true});
  ASSERT_EQ(second.RunToExit(), 1);
  std::string log = second.Log();
  auto running = log.find("Running: http://127.0.0.1:" + std::to_string(port) + "\n");
  auto failed = log.find("Failed to init listen: ");
  EXPECT_NE(running, std::string::npos) << log;
  EXPECT_NE(failed, std::string::npos) << log;
  EXPECT_LT(running, failed);
  expectLogLines(log);
}

// One line at start tells the admin when the database refuses the account;
// the site serves on either way, and says nothing when the account works.
TEST(StartUp, DatabaseThatRefusesTheAccountIsLoggedOnceAndTheSiteServes) {
  auto server = support::db::ServerFromEnvironment();
  ASSERT_TRUE(server) << server.error().message;
  auto db = support::db::Database::Create(*server);
  ASSERT_TRUE(db) << db.error().message;
  struct Case {
    std::string password;
    bool refused;
  };
  for (const Case& c : {Case{server->password + "x", true}, Case{server->password, false}}) {
    support::db::Server account = *server;
    account.password = c.password;
    std::uint16_t port = SiteProcess::FreePort();
    SiteProcess site(SiteOptions{.config = e2e::SiteConfig(account, (*db)->Name(), port, "http://127.0.0.1:1/"),
                                 .copyTemplates = true,
                                 .copyUI = true});
    ASSERT_TRUE(site.Start(port)) << site.Log();
    auto page = support::http::Fetch(port, {.method = "GET", .target = "/ui/site.css", .headers = {}, .body = {}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    std::string log = site.Log();
    std::string line = "The database refuses the site: account \"" + server->user + "\" at " + server->host + ":" +
                       std::to_string(server->port) + ", database \"" + (*db)->Name() + "\": ";
    if (c.refused) {
      EXPECT_NE(log.find(line), std::string::npos) << log;
      EXPECT_NE(log.find("Access denied for user"), std::string::npos) << log;
      EXPECT_EQ(log.find(c.password), std::string::npos) << "the password is never logged";
      expectLogLines(log);
    } else {
      EXPECT_EQ(log.find("The database refuses"), std::string::npos) << log;
    }
  }
}

}  // namespace
