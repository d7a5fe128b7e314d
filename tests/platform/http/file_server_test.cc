// The file responder over loopback, serving a temporary directory.
#include "platform/http/file_server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/http/date.h"
#include "platform/http/etag.h"
#include "platform/http/running_server.h"
#include "support/http/decode.h"
#include "support/http/http_client.h"

// g++ 12 warns about members left to their defaults in designated initializers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace platform::http {
namespace {

namespace fs = std::filesystem;
using support::http::ClientRequest;
using support::http::Response;

const auto kModified = std::chrono::system_clock::from_time_t(1577934245);  // 2020-01-02 03:04:05 UTC

class FileServer : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tw-file-server-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    write("style.css", "body { color: red }\n");
    write("pic.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    write("page.unknownext", "<!DOCTYPE html><p>hi");
    write("noext", std::string("\x89PNG\x0D\x0A\x1A\x0A\x00\x00\x00\x0D", 12));
    write("digits.txt", "0123456789");
    fs::create_directory(dir_ / "sub");
    fs::create_symlink("loop", dir_ / "loop");
    server_ = std::make_unique<RunningServer>([this](ResponseWriter& w, Request& r) {
      if (r.rawQuery == "preset") w.Header().Set("Content-Type", "text/x-custom");
      ServeFile(w, r, dir_.string() + r.path, coded_);
    });
  }
  void TearDown() override {
    server_.reset();
    fs::remove_all(dir_);
  }

  void write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    std::time_t t = std::chrono::system_clock::to_time_t(kModified);
    fs::last_write_time(dir_ / name, fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(t)));
  }

  Response get(ClientRequest r) {
    auto got = support::http::Fetch(server_->Port(), r);
    EXPECT_TRUE(got) << got.error().message;
    return got ? *got : Response{};
  }

  fs::path dir_;
  CompressedFiles coded_{16 << 20};
  std::unique_ptr<RunningServer> server_;
};

TEST_F(FileServer, ContentTypesLengthsAndDates) {
  struct Case {
    std::string target, type, body;
  };
  for (const Case& c : {
           Case{"/style.css", "text/css; charset=utf-8", "body { color: red }\n"},
           Case{"/pic.svg", "image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
           Case{"/page.unknownext", "text/html; charset=utf-8", "<!DOCTYPE html><p>hi"},
           Case{"/noext", "image/png", std::string("\x89PNG\x0D\x0A\x1A\x0A\x00\x00\x00\x0D", 12)},
           Case{"/style.css?preset", "text/x-custom", "body { color: red }\n"},
       }) {
    Response r = get({.target = c.target});
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(r.Header("Content-Type"), c.type) << c.target;
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(c.body.size())) << c.target;
    EXPECT_EQ(r.Header("Accept-Ranges"), "bytes");
    EXPECT_EQ(r.Header("Last-Modified"), "Thu, 02 Jan 2020 03:04:05 GMT");
    EXPECT_EQ(r.body, c.body) << c.target;
  }
  // Every method gets the file.
  EXPECT_EQ(get({.method = "POST", .target = "/digits.txt"}).body, "0123456789");
}

TEST_F(FileServer, ConditionalRequests) {
  const std::string same = FormatHTTPDate(kModified);
  const std::string earlier = FormatHTTPDate(kModified - std::chrono::seconds(1));
  const std::string later = FormatHTTPDate(kModified + std::chrono::hours(1));
  struct Case {
    std::string method, header, value;
    int status;
  };
  for (const Case& c : {
           Case{"GET", "If-Modified-Since", same, 304},
           Case{"HEAD", "If-Modified-Since", later, 304},
           Case{"GET", "If-Modified-Since", earlier, 200},
           Case{"GET", "If-Modified-Since", "not a date", 200},
           Case{"POST", "If-Modified-Since", same, 200},
           Case{"GET", "If-Unmodified-Since", earlier, 412},
           Case{"POST", "If-Unmodified-Since", earlier, 412},
           Case{"GET", "If-Unmodified-Since", same, 200},
           Case{"GET", "If-None-Match", "*", 304},
           Case{"GET", "If-None-Match", "\"abc\"", 200},
       }) {
    Response r = get({.method = c.method, .target = "/style.css", .headers = {{c.header, c.value}}});
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.header << ": " << c.value;
    if (r.status == 304) {
      EXPECT_FALSE(r.HasHeader("Content-Type"));
      EXPECT_FALSE(r.HasHeader("Content-Length"));
      EXPECT_EQ(r.Header("Last-Modified"), same);
    }
  }
}

TEST_F(FileServer, SingleRangesAndUnsatisfiableOnes) {
  struct Case {
    std::string range;
    int status;
    std::string contentRange, body;
  };
  for (const Case& c : {
           Case{"bytes=0-3", 206, "bytes 0-3/10", "0123"},
           Case{"bytes=7-", 206, "bytes 7-9/10", "789"},
           Case{"bytes=-2", 206, "bytes 8-9/10", "89"},
           Case{"bytes=5-100", 206, "bytes 5-9/10", "56789"},
           Case{"bytes=0-5,2-9", 200, "", "0123456789"},  // overlapping, more than the file
           Case{"bytes=10-", 416, "bytes */10", "invalid range: failed to overlap\n"},
           Case{"bytes=x-y", 416, "bytes */10", "invalid range\n"},
       }) {
    Response r = get({.target = "/digits.txt", .headers = {{"Range", c.range}}});
    EXPECT_EQ(r.status, c.status) << c.range;
    EXPECT_EQ(r.Header("Content-Range"), c.contentRange) << c.range;
    EXPECT_EQ(r.body, c.body) << c.range;
    if (c.status != 416) {
      EXPECT_EQ(r.Header("Content-Length"), std::to_string(c.body.size()));
    }
  }
}

TEST_F(FileServer, SeveralRangesAreMultipart) {
  Response r = get({.target = "/digits.txt", .headers = {{"Range", "bytes=0-1,-3"}}});
  ASSERT_EQ(r.status, 206);
  std::string_view type = r.Header("Content-Type");
  const std::string_view prefix = "multipart/byteranges; boundary=";
  ASSERT_TRUE(type.starts_with(prefix)) << type;
  std::string boundary(type.substr(prefix.size()));
  std::string want = "--" + boundary +
                     "\r\nContent-Range: bytes 0-1/10\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n01"
                     "\r\n--" +
                     boundary +
                     "\r\nContent-Range: bytes 7-9/10\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n789"
                     "\r\n--" +
                     boundary + "--\r\n";
  EXPECT_EQ(r.body, want);
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(want.size()));
}

TEST_F(FileServer, IfRangeWithADate) {
  const std::string same = FormatHTTPDate(kModified);
  const std::string other = FormatHTTPDate(kModified - std::chrono::hours(1));
  auto withIfRange = [&](const std::string& v) {
    return get({.target = "/digits.txt", .headers = {{"Range", "bytes=0-1"}, {"If-Range", v}}});
  };
  EXPECT_EQ(withIfRange(same).status, 206);
  EXPECT_EQ(withIfRange(same).body, "01");
  EXPECT_EQ(withIfRange(other).status, 200);
  EXPECT_EQ(withIfRange(other).body, "0123456789");
  EXPECT_EQ(withIfRange("\"some-etag\"").status, 200);
}

TEST_F(FileServer, HeadSendsHeadersOnly) {
  auto c = support::http::Connection::Open(server_->Port());
  ASSERT_TRUE(c);
  auto full = c->RoundTrip({.method = "HEAD", .target = "/digits.txt"});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 200);
  EXPECT_EQ(full->Header("Content-Length"), "10");
  EXPECT_EQ(full->Header("Content-Type"), "text/plain; charset=utf-8");
  auto part = c->RoundTrip({.method = "HEAD", .target = "/digits.txt", .headers = {{"Range", "bytes=2-4"}}});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->Header("Content-Length"), "3");
  // The connection is still in step, so no body bytes were sent.
  auto after = c->RoundTrip({.target = "/digits.txt"});
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, "0123456789");
}

TEST_F(FileServer, IndexHTMLRedirectsWithoutOpeningTheFile) {
  Response plain = get({.target = "/sub/index.html"});
  EXPECT_EQ(plain.status, 301);
  EXPECT_EQ(plain.Header("Location"), "./");
  Response query = get({.target = "/nothing/here/index.html?a=1&b=%20"});
  EXPECT_EQ(query.status, 301);
  EXPECT_EQ(query.Header("Location"), "./?a=1&b=%20");
}

TEST_F(FileServer, FilesThatCannotBeServed) {
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  for (const Case& c : {
           Case{"/missing.png", 404, "404 page not found\n"},
           Case{"/style.css/inside", 404, "404 page not found\n"},
           Case{"/sub", 403, "403 Forbidden\n"},
           Case{"/loop", 500, "500 Internal Server Error\n"},
           Case{"/sub/../style.css", 400, "invalid URL path\n"},
       }) {
    Response r = get({.target = c.target});
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_FALSE(r.HasHeader("Last-Modified"));
    EXPECT_FALSE(r.HasHeader("ETag")) << c.target;
  }
}

TEST_F(FileServer, UnreadableFileIsForbidden) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  write("secret.txt", "x");
  ASSERT_EQ(chmod((dir_ / "secret.txt").c_str(), 0), 0);
  EXPECT_EQ(get({.target = "/secret.txt"}).status, 403);
}

TEST_F(FileServer, LargeFilesStreamWhole) {
  std::string big(5 * 1024 * 1024 + 3, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + i / 4093);
  write("big.bin", big);
  for (unsigned version : {11u, 10u}) {
    Response r = get({.target = "/big.bin", .version = version});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.framing, Response::Framing::Length);
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(big.size()));
    EXPECT_TRUE(r.body == big) << "version " << version;
  }
  Response tail = get({.target = "/big.bin", .headers = {{"Range", "bytes=-100000"}}});
  EXPECT_EQ(tail.status, 206);
  EXPECT_TRUE(tail.body == big.substr(big.size() - 100000));
}

TEST_F(FileServer, EntityTagsAndTheirPrecedence) {
  // write() gives every file kModified, in whole seconds.
  const std::string tag = FileETag(20, {std::chrono::system_clock::to_time_t(kModified), 0});
  EXPECT_EQ(get({.target = "/style.css"}).Header("ETag"), tag);
  const std::string same = FormatHTTPDate(kModified);
  const std::string earlier = FormatHTTPDate(kModified - std::chrono::seconds(1));
  struct Case {
    std::string method;
    support::http::Fields headers;
    int status;
  };
  for (const Case& c : {
           Case{"GET", {{"If-None-Match", tag}}, 304},
           Case{"HEAD", {{"If-None-Match", tag}}, 304},
           Case{"GET", {{"If-None-Match", "W/" + tag}}, 304},
           Case{"GET", {{"If-None-Match", "\"x\", " + tag}}, 304},
           Case{"GET", {{"If-None-Match", "\"other\""}}, 200},
           Case{"POST", {{"If-None-Match", tag}}, 412},
           // If-None-Match decides, whatever the date says.
           Case{"GET", {{"If-None-Match", tag}, {"If-Modified-Since", earlier}}, 304},
           Case{"GET", {{"If-None-Match", "\"other\""}, {"If-Modified-Since", same}}, 200},
           // Ranges under If-Range: the strong comparison.
           Case{"GET", {{"Range", "bytes=0-3"}, {"If-Range", tag}}, 206},
           Case{"GET", {{"Range", "bytes=0-3"}, {"If-Range", "W/" + tag}}, 200},
           Case{"GET", {{"Range", "bytes=0-3"}, {"If-Range", "\"other\""}}, 200},
       }) {
    Response r = get({.method = c.method, .target = "/style.css", .headers = c.headers});
    std::string what = c.method;
    for (const auto& [k, v] : c.headers) what += " " + k + ": " + v;
    EXPECT_EQ(r.status, c.status) << what;
    if (r.status == 304) {
      EXPECT_EQ(r.Header("ETag"), tag) << what;
      EXPECT_TRUE(r.body.empty()) << what;
    }
  }
}

TEST_F(FileServer, TextFilesGoOutCompressedWhenAccepted) {
  std::string css;
  for (int i = 0; css.size() < 30000; ++i) css += ".card-" + std::to_string(i) + " { margin: 0 auto; }\n";
  write("big.css", css);
  std::string png(30000, 'a');
  png.replace(0, 8, "\x89PNG\x0D\x0A\x1A\x0A");
  write("big.png", png);
  const std::string tag = FileETag(css.size(), {std::chrono::system_clock::to_time_t(kModified), 0});
  struct Case {
    std::string name, target;
    support::http::Fields headers;
    int status;
    std::string coding, etag;
    bool vary;
  };
  for (const Case& c : {
           Case{"gzip", "/big.css", {{"Accept-Encoding", "gzip"}}, 200, "gzip", CodedETag(tag, Coding::Gzip), true},
           Case{"zstd",
                "/big.css",
                {{"Accept-Encoding", "gzip;q=0.5, zstd"}},
                200,
                "zstd",
                CodedETag(tag, Coding::Zstd),
                true},
           Case{"none", "/big.css", {}, 200, "", tag, true},
           Case{"identityOnly", "/big.css", {{"Accept-Encoding", "identity"}}, 200, "", tag, true},
           Case{"range", "/big.css", {{"Accept-Encoding", "gzip"}, {"Range", "bytes=0-99"}}, 206, "", tag, true},
           Case{"badRange", "/big.css", {{"Accept-Encoding", "gzip"}, {"Range", "bytes=x"}}, 416, "", "", true},
           Case{"codedRevalidated",
                "/big.css",
                {{"Accept-Encoding", "gzip"}, {"If-None-Match", CodedETag(tag, Coding::Gzip)}},
                304,
                "",
                CodedETag(tag, Coding::Gzip),
                true},
           Case{"uncodedTagCodedNow",
                "/big.css",
                {{"Accept-Encoding", "gzip"}, {"If-None-Match", tag}},
                200,
                "gzip",
                CodedETag(tag, Coding::Gzip),
                true},
           Case{"tooSmall",
                "/style.css",
                {{"Accept-Encoding", "gzip"}},
                200,
                "",
                FileETag(20, {std::chrono::system_clock::to_time_t(kModified), 0}),
                true},
           Case{"image",
                "/big.png",
                {{"Accept-Encoding", "gzip"}},
                200,
                "",
                FileETag(png.size(), {std::chrono::system_clock::to_time_t(kModified), 0}),
                false},
       }) {
    Response r = get({.target = c.target, .headers = c.headers});
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.Header("Content-Encoding"), c.coding) << c.name;
    EXPECT_EQ(r.Header("ETag"), c.etag) << c.name;
    EXPECT_EQ(r.Header("Vary") == "Accept-Encoding", c.vary) << c.name;
    if (c.status == 200) {
      EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size())) << c.name;
      auto decoded = support::http::Decode(c.coding, r.body);
      ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().message;
      EXPECT_TRUE(*decoded == (c.target == "/big.css"   ? css
                               : c.target == "/big.png" ? png
                                                        : "body { color: red }\n"))
          << c.name;
    }
    if (c.status == 206) {
      EXPECT_EQ(r.body, css.substr(0, 100)) << c.name;
    }
  }

  // HEAD: the coded length, and no body (the connection stays in step).
  auto conn = support::http::Connection::Open(server_->Port());
  ASSERT_TRUE(conn);
  auto head = conn->RoundTrip({.method = "HEAD", .target = "/big.css", .headers = {{"Accept-Encoding", "gzip"}}});
  auto full = conn->RoundTrip({.target = "/big.css", .headers = {{"Accept-Encoding", "gzip"}}});
  ASSERT_TRUE(head && full);
  EXPECT_EQ(head->Header("Content-Encoding"), "gzip");
  EXPECT_EQ(head->Header("Content-Length"), std::to_string(full->body.size()));
  EXPECT_EQ(head->Header("ETag"), full->Header("ETag"));
}

// Files are kept open between requests; one rewritten in place or replaced
// under its name, with the same size and modification time, is still served
// as it is now. The wait lets the files settle so that they are kept.
TEST_F(FileServer, KeptFilesFollowChanges) {
  write("same.txt", "old content");
  write("moved.txt", "old content");
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  for (int i = 0; i < 2; ++i) {  // once on each lane
    EXPECT_EQ(get({.target = "/same.txt"}).body, "old content");
    EXPECT_EQ(get({.target = "/moved.txt"}).body, "old content");
  }
  write("same.txt", "new content");
  write("moved.new", "new content");
  fs::rename(dir_ / "moved.new", dir_ / "moved.txt");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(get({.target = "/same.txt"}).body, "new content");
    EXPECT_EQ(get({.target = "/moved.txt"}).body, "new content");
  }
  fs::remove(dir_ / "same.txt");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(get({.target = "/same.txt"}).status, 404);
}

}  // namespace
}  // namespace platform::http
