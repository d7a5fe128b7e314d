// Compression and revalidation through the real binary over loopback: pages
// and UI files come coded when the client takes a coding and decode to the
// same bytes; ETags, 304s, ranges and HEAD hold; a client that names no
// coding gets the bytes as they are.
#include <gtest/gtest.h>

#include <fstream>

#include "e2e/site_process.h"
#include "support/db/test_db.h"
#include "support/http/decode.h"
#include "support/http/http_client.h"
#include "support/wiki/wiki_standin.h"

namespace {

using support::http::Fields;
using support::http::Response;

class Encoding : public e2e::SiteSuite<Encoding> {
 protected:
  static void SetUpTestSuite() {
    std::string pages = "INSERT INTO tag (id, type, name, disabled) VALUES ('t1', 'Location', 'Dark Forest', 0);\n";
    for (int i = 0; i < 40; ++i) {
      std::string id = "p" + std::to_string(i);
      pages +=
          "INSERT INTO page (id, name, author, category, fictional_date, publish_date, edit_date, dated, "
          "`specific`, published, unlisted) VALUES ('" +
          id + "', 'Story number " + std::to_string(i) +
          "', 'ann', 'Story', '1203-05-01 00:00:00', '2017-03-09 18:30:00', '2017-03-10 08:00:00', 1, 0, 1, 0);\n"
          "INSERT INTO page_tag (page_id, tag_id, `primary`) VALUES ('" +
          id + "', 't1', 1);\n";
    }
    ASSERT_NO_FATAL_FAILURE(StartSite(pages, "http://127.0.0.1:" + std::to_string(support::wiki::UnusedPort()) + "/"));
  }
  static void TearDownTestSuite() { StopSite(); }

  static std::string uiFile(const std::string& name) {
    std::ifstream in(site->Dir() / "ui" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The tag of the coded representation: the uncoded one with the coding.
  static std::string coded(std::string_view tag, const std::string& coding) {
    return std::string(tag.substr(0, tag.size() - 1)) + "-" + coding + "\"";
  }
};

TEST_F(Encoding, PagesAndUIFilesDecodeToTheBytesSentUncoded) {
  struct Coded {
    std::string acceptEncoding, coding;
  };
  for (const std::string target : {"/", "/stories/", "/Dark_Forest", "/user/login", "/ui/site.css", "/ui/list.js"}) {
    // A page varies with the session cookie too (it may show who is signed in).
    const std::string vary = target.starts_with("/ui/") ? "Accept-Encoding" : "Cookie, Accept-Encoding";
    Response plain = get(target);
    ASSERT_EQ(plain.status, 200) << target;
    EXPECT_FALSE(plain.HasHeader("Content-Encoding")) << target;
    EXPECT_EQ(plain.Header("Vary"), vary) << target;
    ASSERT_GE(plain.body.size(), 1024u) << target << " is too small to be compressed";
    std::string tag(plain.Header("ETag"));
    ASSERT_FALSE(tag.empty()) << target;
    if (target.starts_with("/ui/")) {
      EXPECT_EQ(plain.body, uiFile(target.substr(4))) << target;
    }

    for (const Coded& c : {Coded{"gzip", "gzip"}, Coded{"gzip, deflate", "gzip"}, Coded{"zstd", "zstd"},
                           Coded{"gzip, deflate, br, zstd", "zstd"}, Coded{"zstd;q=0.1, gzip", "gzip"}}) {
      std::string what = target + " with " + c.acceptEncoding;
      Response r = get(target, {{"Accept-Encoding", c.acceptEncoding}});
      ASSERT_EQ(r.status, 200) << what;
      EXPECT_EQ(r.Header("Content-Encoding"), c.coding) << what;
      EXPECT_EQ(r.Header("Vary"), vary) << what;
      EXPECT_EQ(r.Header("ETag"), coded(tag, c.coding)) << what;
      EXPECT_EQ(r.Header("Content-Type"), plain.Header("Content-Type")) << what;
      EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size())) << what;
      EXPECT_LT(r.body.size(), plain.body.size() / 2) << what;
      auto decoded = support::http::Decode(c.coding, r.body);
      ASSERT_TRUE(decoded) << what << ": " << decoded.error().message;
      EXPECT_TRUE(*decoded == plain.body) << what;
    }
    // Naming no acceptable coding gets the bytes as they are.
    for (const std::string ae : {"", "identity", "br", "gzip;q=0, zstd;q=0", "*;q=0", "gzip;q=nonsense"}) {
      Response r = get(target, {{"Accept-Encoding", ae}});
      EXPECT_FALSE(r.HasHeader("Content-Encoding")) << target << " with [" << ae << "]";
      EXPECT_TRUE(r.body == plain.body) << target << " with [" << ae << "]";
    }
  }
}

TEST_F(Encoding, PagesRevalidateByTheirBytes) {
  Response first = get("/", {{"Accept-Encoding", "gzip"}});
  std::string tag(first.Header("ETag"));
  ASSERT_TRUE(tag.ends_with("-gzip\"")) << tag;
  std::string plainTag(get("/").Header("ETag"));

  struct Case {
    Fields headers;
    int status;
  };
  for (const Case& c : {
           Case{{{"Accept-Encoding", "gzip"}, {"If-None-Match", tag}}, 304},
           Case{{{"Accept-Encoding", "gzip"}, {"If-None-Match", "\"a\", W/" + tag}}, 304},
           Case{{{"If-None-Match", plainTag}}, 304},
           Case{{{"Accept-Encoding", "gzip"}, {"If-None-Match", "*"}}, 304},
           Case{{{"Accept-Encoding", "gzip"}, {"If-None-Match", plainTag}}, 200},
           Case{{{"If-None-Match", tag}}, 200},
           Case{{{"Accept-Encoding", "gzip"}, {"If-None-Match", "\"unterminated"}}, 200},
       }) {
    Response r = get("/", c.headers);
    std::string what;
    for (const auto& [k, v] : c.headers) what += k + ": " + v + "; ";
    EXPECT_EQ(r.status, c.status) << what;
    if (c.status == 304) {
      EXPECT_TRUE(r.body.empty()) << what;
      EXPECT_FALSE(r.HasHeader("Content-Encoding")) << what;
      EXPECT_EQ(r.Header("Vary"), "Cookie, Accept-Encoding") << what;
      EXPECT_FALSE(r.Header("ETag").empty()) << what;
    }
  }

  // A new page in the archive changes the index, its tag with it.
  ASSERT_TRUE(database->Run(
      "INSERT INTO page (id, name, author, category, fictional_date, publish_date, edit_date, dated, `specific`, "
      "published, unlisted) VALUES ('new', 'A new story', 'bo', 'Story', '1203-05-01 00:00:00', "
      "'2017-03-09 18:30:00', '2017-03-10 08:00:00', 1, 0, 1, 0)"));
  Response changed = get("/", {{"Accept-Encoding", "gzip"}, {"If-None-Match", tag}});
  EXPECT_EQ(changed.status, 200);
  EXPECT_NE(changed.Header("ETag"), tag);
  EXPECT_NE(support::http::Decode("gzip", changed.body)->find("A new story"), std::string::npos);
  ASSERT_TRUE(database->Run("DELETE FROM page WHERE id = 'new'"));
}

TEST_F(Encoding, UIFilesKeepRangesConditionalsAndHead) {
  const std::string css = uiFile("site.css");
  Response coded = get("/ui/site.css", {{"Accept-Encoding", "gzip"}});
  std::string tag(coded.Header("ETag"));
  std::string modified(coded.Header("Last-Modified"));

  Response part = get("/ui/site.css", {{"Accept-Encoding", "gzip"}, {"Range", "bytes=0-99"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_FALSE(part.HasHeader("Content-Encoding"));
  EXPECT_EQ(part.Header("Vary"), "Accept-Encoding");
  EXPECT_EQ(part.body, css.substr(0, 100));

  Response notModified = get("/ui/site.css", {{"Accept-Encoding", "gzip"}, {"If-None-Match", tag}});
  EXPECT_EQ(notModified.status, 304);
  EXPECT_TRUE(notModified.body.empty());
  EXPECT_EQ(notModified.Header("ETag"), tag);
  // If-None-Match decides over the date, which alone would give 304.
  EXPECT_EQ(
      get("/ui/site.css", {{"Accept-Encoding", "gzip"}, {"If-None-Match", "\"old\""}, {"If-Modified-Since", modified}})
          .status,
      200);
  EXPECT_EQ(get("/ui/site.css", {{"If-Modified-Since", modified}}).status, 304);

  // Coded and uncoded answers, HEAD among them, on one kept-alive
  // connection: every length is right, or the next answer would not parse.
  auto conn = support::http::Connection::Open(port);
  ASSERT_TRUE(conn);
  for (const auto& [method, ae] : std::vector<std::pair<std::string, std::string>>{
           {"HEAD", "gzip"}, {"GET", "zstd"}, {"HEAD", ""}, {"GET", "gzip"}, {"GET", ""}}) {
    for (const char* target : {"/ui/site.css", "/"}) {
      Fields headers;
      if (!ae.empty()) headers.emplace_back("Accept-Encoding", ae);
      auto r = conn->RoundTrip({.method = method, .target = target, .headers = headers, .body = {}, .version = 11});
      ASSERT_TRUE(r) << method << " " << target << " " << ae;
      if (std::string(target) == "/" && method == "HEAD") continue;  // the lists answer GET only
      EXPECT_EQ(r->status, 200) << method << " " << target << " " << ae;
      EXPECT_EQ(r->Header("Content-Encoding"), ae) << method << " " << target;
      if (method == "HEAD") {
        EXPECT_TRUE(r->body.empty());
        EXPECT_EQ(r->Header("Content-Length"),
                  ae == "gzip" ? std::to_string(coded.body.size()) : std::to_string(css.size()));
      } else if (std::string(target) == "/ui/site.css") {
        EXPECT_TRUE(*support::http::Decode(ae, r->body) == css) << method << " " << ae;
      }
    }
  }
}

TEST_F(Encoding, HostileHeadersGetOrdinaryAnswers) {
  std::string longList;
  while (longList.size() < 20000) longList += "gzip;q=0.5, x;q=0, ";
  struct Case {
    Fields headers;
    std::string coding;
  };
  for (const Case& c : {
           Case{{{"Accept-Encoding", longList}}, "gzip"},
           Case{{{"Accept-Encoding", std::string(5000, ',')}}, ""},
           Case{{{"Accept-Encoding", ";;;q=;=;"}}, ""},
           Case{{{"Accept-Encoding", "gzip"}, {"Accept-Encoding", "zstd;q=0.9"}}, "gzip"},
           Case{{{"Accept-Encoding", "gzip"}, {"If-None-Match", std::string(8000, '"')}}, "gzip"},
           Case{{{"Accept-Encoding", "gzip"}, {"If-None-Match", "W/W/W/\"x"}}, "gzip"},
       }) {
    for (const char* target : {"/", "/ui/site.css"}) {
      Response r = get(target, c.headers);
      EXPECT_EQ(r.status, 200) << target << " " << c.headers[0].second.substr(0, 40);
      EXPECT_EQ(r.Header("Content-Encoding"), c.coding) << target << " " << c.headers[0].second.substr(0, 40);
      EXPECT_TRUE(support::http::Decode(c.coding, r.body).has_value()) << target;
    }
  }
}

}  // namespace
