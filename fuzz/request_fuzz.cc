// The whole site behind the wire: the site's own route table (MountSite) over
// a copy of the real templates and UI folder, served by the real HTTP server
// on loopback. The input steers a few requests (methods, site paths, ranges,
// conditional dates, session cookies, forms, chunked bodies, HTTP/1.0, with
// a byte of its own changed here and there) sent on one connection; the
// bytes that come back must be well-framed responses: a status line, one Content-Length that matches the body or a valid
// chunked body, no body after HEAD (a refusal included), 1xx, 204 or 304, and nothing after a
// response that closes the connection.
//
// With the TALEWELL_TEST_DB_* variables of scripts/db-start and
// TALEWELL_FUZZ_DB naming a database with the schema, the lists come from
// it; without them every list answers 500 from a refused connection.
#include "input_reader.h"
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controllers/init.h"
#include "controllers/site.h"
#include "controllers/wikiauth.h"
#include "loopback_site.h"
#include "platform/mysql/init.h"
#include "router/auth/registry.h"
#include "router/auth/session.h"
#include "server/server/server.h"
#include "view/renderer.h"

namespace {

namespace fs = std::filesystem;

std::string sessionID;  // a session of the member "alice", opened at start

std::string env(const char* name, const char* otherwise = "") {
  const char* v = std::getenv(name);
  return v != nullptr ? v : otherwise;
}

fuzzing::LoopbackSite& site() {
  static fuzzing::LoopbackSite* running = [] {
    std::string dir = (fs::temp_directory_path() / "talewell-request-fuzz.XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    fs::copy(fs::path(TALEWELL_SOURCE_DIR) / "view", fs::path(dir) / "view", fs::copy_options::recursive);
    fs::copy(fs::path(TALEWELL_SOURCE_DIR) / "ui", fs::path(dir) / "ui", fs::copy_options::recursive);
    if (::chdir(dir.c_str()) != 0) std::abort();

    platform::mysql::Init();
    platform::mysql::Options db;
    db.host = env("TALEWELL_TEST_DB_HOST", "127.0.0.1");
    db.port = static_cast<unsigned>(std::atoi(env("TALEWELL_TEST_DB_PORT", "1").c_str()));
    db.user = env("TALEWELL_TEST_DB_USER");
    db.password = env("TALEWELL_TEST_DB_PASSWORD");
    db.database = env("TALEWELL_FUZZ_DB");
    db.connectTimeout = std::chrono::seconds(1);
    server::Main.DB = std::make_unique<platform::mysql::Pool>(db);
    server::Main.Config.View.Title = "Fuzz Archive";

    view::Init();
    controllers::Init();
    auto wiki = std::make_shared<controllers::WikiAthenticator>();
    auth::Register(wiki);
    controllers::MountSite(server::Main.Router, "ui");
    auto alice = auth::NewUser(wiki, "alice", "member", auth::UserData{{"role", "member"}});
    sessionID = auth::Sessions().OpenSession(alice)->ID;

    return new fuzzing::LoopbackSite(
        [](platform::http::ResponseWriter& w, platform::http::Request& r) { server::Main.Router.ServeHTTP(w, r); });
  }();
  return *running;
}

// Control bytes shown as \xNN, line ends kept.
std::string printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n' || (c >= 0x20 && c < 0x7f)) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    }
  }
  return out;
}

[[noreturn]] void fail(const std::string& what, std::string_view sent, std::string_view received) {
  std::fprintf(stderr, "request_fuzz: %s\n--- sent ---\n%s\n--- received ---\n%s\n---\n", what.c_str(),
               printable(sent).c_str(), printable(received).c_str());
  std::abort();
}

constexpr const char* kMethods[] = {"GET", "GET", "GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "BREW"};
constexpr const char* kPaths[] = {
    "/",          "/stories/",          "/stories/Dark_Forest", "/STORIES/",        "/Dark_Forest",
    "/ooc/",      "/news/x",            "/items/a/b",           "/user/login",      "/USER/LOGIN",
    "/user/logout", "/ui/site.css",     "/UI/site.css",         "/ui//list.js",     "/ui/icons/story.svg",
    "/ui/",       "/ui/icons/",         "/ui/missing.png",      "/ui/../talewell.json", "/ui/a..b.css",
    "/ui/%2e%2e/x", "/ui/index.html",   "/ui/site.css?x=1",     "/nothing/here/",   "/%00",
    "/%ff%fe",    "/a%2Fb",             "*",                    "http://host.example/ui/site.css", "/?q=%zz",
};
constexpr const char* kRanges[] = {"bytes=0-9",     "bytes=-5",        "bytes=10-",  "bytes=0-0,5-9,2-3",
                                   "bytes=99999-",  "bytes=5-2",       "bytes=0-1,0-1,0-1,0-1", "items=0-1",
                                   "bytes=",        "bytes=-0",        "bytes=18446744073709551615-"};
constexpr const char* kDates[] = {"Sun, 06 Nov 1994 08:49:37 GMT", "Fri, 31 Dec 9999 23:59:59 GMT",
                                  "Mon, 01 Jan 0001 00:00:00 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                                  "Sun Nov  6 08:49:37 1994",      "yesterday",
                                  "Thu, 01 Jan 2099 00:00:00 GMT"};
constexpr const char* kHeaders[] = {"Accept: */*", "Connection: close", "Connection: keep-alive",
                                    "X-Method: delete", "X-Method: get", "If-None-Match: *",
                                    "If-None-Match: \"x\"", "Accept-Encoding: gzip", "Expect: 100-continue",
                                    "Content-Type: application/x-www-form-urlencoded", "Transfer-Encoding: gzip"};

struct Sent {
  std::string method;
};

std::string request(fuzzing::InputReader& in, Sent& sent) {
  sent.method = kMethods[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kMethods) - 1)];
  std::string path = kPaths[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kPaths) - 1)];
  if (in.ConsumeIntegralInRange(0, 5) == 0) path += in.ConsumeRandomLengthString(8);
  const bool http10 = in.ConsumeIntegralInRange(0, 6) == 0;
  std::string r = sent.method + " " + path + (http10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
  if (!http10 || in.ConsumeBool()) r += "Host: fuzz.example\r\n";
  for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n) {
    switch (in.ConsumeIntegralInRange(0, 6)) {
      case 0: r += std::string("Range: ") + kRanges[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kRanges) - 1)] + "\r\n"; break;
      case 1:
        r += std::string(in.ConsumeBool() ? "If-Modified-Since: " : in.ConsumeBool() ? "If-Unmodified-Since: " : "If-Range: ") +
             kDates[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kDates) - 1)] + "\r\n";
        break;
      case 2: r += "Cookie: sessid=" + (in.ConsumeBool() ? sessionID : in.ConsumeRandomLengthString(50)) + "\r\n"; break;
      case 3: r += "X-Fuzz: " + in.ConsumeRandomLengthString(20) + "\r\n"; break;
      default: r += std::string(kHeaders[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kHeaders) - 1)]) + "\r\n";
    }
  }
  std::string body;
  if (in.ConsumeIntegralInRange(0, 2) == 0) {
    body = in.ConsumeBool() ? "username=alice&password=" + in.ConsumeRandomLengthString(12) : in.ConsumeRandomLengthString(40);
    if (in.ConsumeBool() && !http10) {
      r += "Transfer-Encoding: chunked\r\n\r\n";
      char size[16];
      std::snprintf(size, sizeof size, "%zx", body.size());
      r += body.empty() ? "0\r\n\r\n" : std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
      return r;
    }
    r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  return r + "\r\n" + body;
}

bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Walks the received bytes as responses to the requests in order. The first
// `aligned` requests are read by the server as written; after a changed byte
// the server may take a request to begin elsewhere.
void checkFraming(const std::vector<Sent>& requests, std::size_t aligned, std::string_view sent,
                  std::string_view got) {
  std::size_t at = 0, answered = 0;
  while (at < got.size()) {
    std::string_view rest = got.substr(at);
    auto headEnd = rest.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) fail("a response head without its end", sent, got);
    std::string_view head = rest.substr(0, headEnd + 2);
    at += headEnd + 4;
    auto lineEnd = head.find("\r\n");
    std::string_view status = head.substr(0, lineEnd);
    if (!(status.starts_with("HTTP/1.1 ") || status.starts_with("HTTP/1.0 ")) || status.size() < 12 ||
        !isDigits(status.substr(9, 3)) || (status.size() > 12 && status[12] != ' '))
      fail("a malformed status line: " + std::string(status), sent, got);
    const int code = std::stoi(std::string(status.substr(9, 3)));
    std::vector<std::string> lengths;
    bool chunked = false, closes = false;
    for (std::size_t p = lineEnd + 2; p < head.size();) {
      std::size_t e = head.find("\r\n", p);
      std::string_view line = head.substr(p, e - p);
      p = e + 2;
      auto colon = line.find(':');
      if (colon == std::string_view::npos || colon == 0) fail("a malformed header line", sent, got);
      std::string name = lowered(line.substr(0, colon));
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      for (char c : value)
        if (c == '\r' || c == '\n' || c == '\0') fail("a control character in a header value", sent, got);
      if (name == "content-length") lengths.emplace_back(value);
      if (name == "transfer-encoding") chunked = lowered(value) == "chunked";
      if (name == "connection" && lowered(value) == "close") closes = true;
    }
    if (lengths.size() > 1) fail("more than one Content-Length", sent, got);
    if (!lengths.empty() && !isDigits(lengths[0])) fail("a Content-Length that is no number", sent, got);
    if (!lengths.empty() && chunked) fail("both Content-Length and chunked", sent, got);
    if (code >= 100 && code < 200) {
      if (!lengths.empty() || chunked) fail("an interim response with a body", sent, got);
      continue;  // the final answer to the same request follows
    }
    // A changed byte can split the bytes into more requests than were
    // written; those extra ones are no HEAD requests.
    const bool isHead = answered < requests.size() && requests[answered].method == "HEAD";
    // A refusal (which closes) answers a HEAD without a body like any other
    // answer; only where the server may have read other bytes as the request
    // can its error text follow (then it is all that is left, or nothing is).
    const bool refused = closes && (code == 400 || code == 413 || code == 431);
    const bool misread = answered >= aligned;
    const bool textAfterHead = refused && misread && at < got.size();
    const bool noBody = (isHead && !textAfterHead) || code == 204 || code == 304;
    ++answered;
    if (noBody) {
      if (chunked && !isHead) fail("a chunked body where none may be", sent, got);
    } else if (chunked) {
      while (true) {
        auto e = got.find("\r\n", at);
        if (e == std::string_view::npos) fail("a chunk size line cut off", sent, got);
        std::string_view size = got.substr(at, e - at);
        std::uint64_t n = 0;
        if (size.empty()) fail("an empty chunk size", sent, got);
        for (char c : size) {
          int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
          if (d < 0 || n > (1ull << 40)) fail("a malformed chunk size", sent, got);
          n = n * 16 + static_cast<std::uint64_t>(d);
        }
        at = e + 2;
        if (n == 0) {
          if (got.substr(at, 2) != "\r\n") fail("no end after the last chunk", sent, got);
          at += 2;
          break;
        }
        if (at + n + 2 > got.size() || got.substr(at + n, 2) != "\r\n") fail("a chunk shorter than its size", sent, got);
        at += n + 2;
      }
    } else if (!lengths.empty()) {
      const std::uint64_t n = std::stoull(lengths[0]);
      if (at + n > got.size()) fail("a body shorter than its Content-Length", sent, got);
      at += n;
    } else {
      at = got.size();  // delimited by the close
      closes = true;
    }
    if (at < got.size() && !got.substr(at).starts_with("HTTP/1."))
      fail("bytes after a response that begin no response", sent, got);
    if (closes && at < got.size()) fail("a response after one that closes the connection", sent, got);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& target = site();
  fuzzing::InputReader in(data, size);
  std::vector<Sent> requests;
  std::vector<std::pair<std::size_t, std::size_t>> requestLines;  // where each request line lies
  std::string wire;
  for (int n = in.ConsumeIntegralInRange(1, 3); n > 0; --n) {
    requests.emplace_back();
    const std::size_t start = wire.size();
    wire += request(in, requests.back());
    requestLines.emplace_back(start, wire.find('\n', start));
  }
  // A byte of the input's own among the headers and bodies; request lines
  // stay as written, so that the method each answer belongs to is known.
  std::size_t aligned = requests.size();
  if (in.ConsumeIntegralInRange(0, 3) == 0) {
    std::size_t pos = in.ConsumeIntegralInRange<std::size_t>(0, wire.size() - 1);
    bool inLine = false;
    for (auto [from, to] : requestLines) inLine = inLine || (pos >= from && pos <= to);
    if (!inLine) {
      wire[pos] = static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
      // The request holding the byte still begins where it was written.
      aligned = 0;
      while (aligned < requestLines.size() && requestLines[aligned].first <= pos) ++aligned;
    }
  }
  checkFraming(requests, aligned, wire, target.Exchange(wire));
  return 0;
}
