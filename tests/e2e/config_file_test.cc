// The configuration file holds the database password: the static route
// never serves it, whatever server.ui names and however the file is reached.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "e2e/site_process.h"
#include "support/http/http_client.h"

namespace {

using e2e::SiteOptions;
using e2e::SiteProcess;
using support::http::ClientRequest;

struct UICase {
  const char* name;
  const char* ui;                   // server.ui
  std::vector<std::string> hidden;  // targets that reach the configuration file
  const char* served;               // a target that reaches another file
  bool logged;                      // whether start-up warns that the folder holds it
};

class ConfigurationFile : public testing::TestWithParam<UICase> {};

TEST_P(ConfigurationFile, IsNeverServed) {
  const UICase& c = GetParam();
  const std::uint16_t port = SiteProcess::FreePort();
  SiteProcess site(SiteOptions{.config = R"({"db":{"username":"u","password":"db-secret","database":"d","port":1},)"
                                         R"("server":{"host":"127.0.0.1","port":)" +
                                         std::to_string(port) + R"(,"ui":")" + c.ui + R"("}})",
                               .copyTemplates = true,
                               .copyUI = true});
  const auto dir = site.Dir();
  std::filesystem::create_symlink("../talewell.json", dir / "ui/linked.json");
  ASSERT_EQ(::link((dir / "talewell.json").c_str(), (dir / "ui/hard.json").c_str()), 0);
  ASSERT_TRUE(site.Start(port)) << site.Log();

  for (const auto& target : c.hidden) {
    auto r = support::http::Fetch(
        port, ClientRequest{.method = "GET", .target = target, .headers = {}, .body = {}, .version = 11});
    ASSERT_TRUE(r) << target;
    EXPECT_EQ(r->status, 404) << target;
    EXPECT_EQ(r->body.find("db-secret"), std::string::npos) << target;
  }
  auto other = support::http::Fetch(
      port, ClientRequest{.method = "GET", .target = c.served, .headers = {}, .body = {}, .version = 11});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 200) << c.served;

  const std::string warning = std::string("The UI directory \"") + c.ui +
                              "\" (server.ui) holds the configuration file " + (dir / "talewell.json").string() +
                              "; it is never served\n";
  EXPECT_EQ(site.Log().find(warning) != std::string::npos, c.logged) << site.Log();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConfigurationFile,
    testing::Values(UICase{"workingDirectory",
                           ".",
                           {"/ui/talewell.json", "/ui//talewell.json", "/ui/./talewell.json", "/ui/ui/linked.json",
                            "/ui/ui/hard.json"},
                           "/ui/ui/site.css",
                           true},
                    UICase{"workingDirectoryWithSlash", "./", {"/ui/talewell.json"}, "/ui/ui/site.css", true},
                    UICase{"linksFromTheUIFolder", "ui", {"/ui/linked.json", "/ui/hard.json"}, "/ui/site.css", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
