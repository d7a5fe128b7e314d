// The site's routers, views and handlers in process, over a fresh database:
// requests go through the real main router with the real templates and a
// copy of the real UI folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "controllers/caches.h"
#include "platform/http/request.h"
#include "support/db/test_db.h"
#include "support/recording_writer.h"

namespace testing_support {

class SiteTest : public support::db::DatabaseTest {
 protected:
  static void SetUpTestSuite();  // templates, UI files, routes and the wiki method, once
  void SetUp() override;         // a fresh database as the site's handle
  void TearDown() override;

  struct Answer {
    int status;
    std::string body;
    platform::http::Headers headers;
  };
  Answer Serve(std::string method, std::string target, std::string cookie = "", std::string form = "");
  Answer Serve(platform::http::Request& r);

  // The small archive most tests list (see site_fixture.cc).
  void LoadArchive();

  static inline std::filesystem::path workDir;
  // The site's caches for this test program, made with its routes.
  static inline std::unique_ptr<controllers::Caches> caches;
};

}  // namespace testing_support
