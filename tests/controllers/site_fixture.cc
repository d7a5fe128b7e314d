#include "controllers/site_fixture.h"

#include <unistd.h>

#include "controllers/init.h"
#include "controllers/site.h"
#include "controllers/wikiauth.h"
#include "router/auth/registry.h"
#include "server/server/server.h"
#include "view/renderer.h"

namespace testing_support {

namespace fs = std::filesystem;

void SiteTest::SetUpTestSuite() {
  if (!workDir.empty()) return;
  std::string pattern = (fs::temp_directory_path() / "talewell-site.XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  workDir = pattern;
  fs::copy(fs::path(TALEWELL_SOURCE_DIR) / "view", workDir / "view", fs::copy_options::recursive);
  fs::copy(fs::path(TALEWELL_SOURCE_DIR) / "ui", workDir / "ui", fs::copy_options::recursive);
  ASSERT_EQ(::chdir(workDir.c_str()), 0);

  server::Main.Config.View.Title = "Test Archive";
  view::Init();
  caches = std::make_unique<controllers::Caches>();
  controllers::Init(*caches);
  auth::Register(std::make_shared<controllers::WikiAthenticator>());
  controllers::MountSite(server::Main.Router, "ui", *caches);
}

void SiteTest::SetUp() {
  DatabaseTest::SetUp();
  server::Main.DB = std::make_unique<platform::mysql::Pool>(db().PoolOptions());
}

void SiteTest::TearDown() {
  server::Main.DB.reset();
  DatabaseTest::TearDown();
}

SiteTest::Answer SiteTest::Serve(std::string method, std::string target, std::string cookie, std::string form) {
  platform::http::Request r;
  r.method = std::move(method);
  EXPECT_TRUE(r.SetTarget(target)) << target;
  if (!cookie.empty()) r.header.Set("Cookie", "sessid=" + cookie);
  if (!form.empty()) {
    r.header.Set("Content-Type", "application/x-www-form-urlencoded");
    r.body = std::move(form);
  }
  return Serve(r);
}

SiteTest::Answer SiteTest::Serve(platform::http::Request& r) {
  RecordingWriter w;
  server::Main.Router.ServeHTTP(w, r);
  return {w.status, w.body, w.sent};
}

// Two stories and a news item are listed; one story is unpublished, one item
// specific. "Dark Forest" is the primary tag of a story and a news item; the
// disabled tag "Old Town" is still shown as a primary tag.
void SiteTest::LoadArchive() {
  Run(R"sql(
INSERT INTO tag (id, type, name, disabled) VALUES
  ('t1', 'Location', 'Dark Forest', 0),
  ('t2', 'Character', '<script>alert("tag")</script>', 0),
  ('t3', 'Location', 'Old Town', 1),
  ('t4', 'Source', 'javascript:alert(1)', 0);
INSERT INTO page (id, name, author, category, fictional_date, publish_date, edit_date, dated, `specific`, published, unlisted) VALUES
  ('p1', 'Into the Dark Forest', 'ann', 'Story', '1203-05-01 00:00:00', '2017-03-09 18:30:00', '2017-03-10 08:00:00', 1, 0, 1, 0),
  ('p2', 'Draft in the Forest', 'bob', 'Story', '1203-06-01 00:00:00', '2017-04-01 10:00:00', '2017-04-01 10:00:00', 1, 0, 0, 0),
  ('p3', 'Forest News', '"><img src=x onerror=alert(1)>', 'News', '1203-07-01 00:00:00', '2017-05-01 10:00:00', '2017-05-01 10:00:00', 0, 0, 1, 0),
  ('p4', 'Old Town Ledger', 'cid', 'Item', '1203-08-01 00:00:00', '2017-06-01 10:00:00', '2017-06-01 10:00:00', 0, 1, 1, 0),
  ('p5', '<b>Bold</b> & "quoted"', 'dee', 'Story', '1203-09-01 00:00:00', '2017-07-01 10:00:00', '2017-07-01 10:00:00', 0, 0, 1, 0);
INSERT INTO page_tag (page_id, tag_id, `primary`) VALUES
  ('p1', 't1', 1), ('p2', 't1', 0), ('p3', 't1', 1), ('p3', 't2', 0),
  ('p4', 't3', 1), ('p5', 't2', 1), ('p5', 't4', 0);
)sql");
}

}  // namespace testing_support
