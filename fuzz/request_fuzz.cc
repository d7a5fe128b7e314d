// The whole site without a socket: the site's own route table (MountSite)
// over a copy of the real templates and UI folder, behind the encoding layer
// as the server runs it, fed raw request bytes through the server's request
// reader and answered through its response writer (fuzz/memory_site.h). The
// input steers a few pipelined requests (methods, site paths, ranges,
// conditional dates, a signed-in member's session cookie, forms, chunked and
// oversized bodies, framing the reader must refuse, HTTP/1.0), changes a few
// bytes of its own anywhere, and splits the bytes into reads; every answer
// must be framed as fuzz/response_framing.h says, and no handler may throw.
//
// With the TALEWELL_TEST_DB_* variables of scripts/db-start and
// TALEWELL_FUZZ_DB naming a database with the schema, the lists come from
// it; without them every list answers 500 from a refused connection.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controllers/caches.h"
#include "controllers/init.h"
#include "controllers/site.h"
#include "controllers/wikiauth.h"
#include "input_reader.h"
#include "memory_site.h"
#include "platform/http/encoding_writer.h"
#include "platform/mysql/init.h"
#include "response_framing.h"
#include "router/auth/registry.h"
#include "router/auth/session.h"
#include "server/server/server.h"
#include "view/renderer.h"

namespace {

namespace fs = std::filesystem;

// Smaller than the server's defaults, so that the limits are within reach of
// small inputs; the reader treats every limit alike.
constexpr std::size_t kMaxHeaderBytes = 16 << 10;
constexpr std::size_t kMaxBodyBytes = 16 << 10;

std::optional<auth::User> alice;  // the member whose session the cookies carry
std::string sessionID;            // alice's session, open at the start of every input

std::string env(const char* name, const char* otherwise = "") {
  const char* v = std::getenv(name);
  return v != nullptr ? v : otherwise;
}

const fuzzing::MemorySite& site() {
  static const fuzzing::MemorySite* running = [] {
    std::string dir = (fs::temp_directory_path() / "talewell-request-fuzz.XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    fs::copy(fs::path(TALEWELL_SOURCE_DIR) / "view", fs::path(dir) / "view", fs::copy_options::recursive);
    fs::copy(fs::path(TALEWELL_SOURCE_DIR) / "ui", fs::path(dir) / "ui", fs::copy_options::recursive);
    if (::chdir(dir.c_str()) != 0) std::abort();
    // A file past the sizes the writer copies or holds back, so that it
    // streams from the file; the site's own files are all smaller.
    std::string large(100000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + i % 26);
    if (std::FILE* f = std::fopen("ui/large.txt", "w");
        f == nullptr || std::fwrite(large.data(), 1, large.size(), f) != large.size() || std::fclose(f) != 0)
      std::abort();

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
    static controllers::Caches caches;  // the site's own, as main makes them
    controllers::Init(caches);
    auto wiki = std::make_shared<controllers::WikiAthenticator>();
    auth::Register(wiki);
    controllers::MountSite(server::Main.Router, "ui", caches);
    alice = auth::NewUser(wiki, "alice", "member", auth::UserData{{"role", "member"}});

    // The handler as the server installs it (router::Router::Listen).
    return new fuzzing::MemorySite(
        platform::http::WithEncoding([](auto& w, auto& r) { server::Main.Router.ServeHTTP(w, r); }, caches.Encoding),
        {.maxHeaderBytes = kMaxHeaderBytes, .maxBodyBytes = kMaxBodyBytes});
  }();
  return *running;
}

// Signing out (/user/logout) closes alice's session; a new one keeps later
// inputs signed in, so that an input's answers do not hang on the ones before.
void openSession() {
  if (sessionID.empty() || !auth::Sessions().FindSession(sessionID))
    sessionID = auth::Sessions().OpenSession(*alice)->ID;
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
  std::fprintf(stderr, "request_fuzz: %s\n--- sent ---\n%s\n--- answered ---\n%s\n---\n", what.c_str(),
               printable(sent).c_str(), printable(received).c_str());
  std::abort();
}

template <std::size_t N>
const char* pick(fuzzing::InputReader& in, const char* const (&table)[N]) {
  return table[in.ConsumeIntegralInRange<std::size_t>(0, N - 1)];
}

constexpr const char* kMethods[] = {"GET", "GET", "GET", "HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "BREW"};
constexpr const char* kPaths[] = {
    "/",
    "/stories/",
    "/stories/Dark_Forest",
    "/STORIES/",
    "/Dark_Forest",
    "/ooc/",
    "/news/x",
    "/items/a/b",
    "/user/login",
    "/USER/LOGIN",
    "/user/logout",
    "/ui/site.css",
    "/UI/site.css",
    "/ui//list.js",
    "/ui/icons/story.svg",
    "/ui/",
    "/ui/icons/",
    "/ui/missing.png",
    "/ui/../talewell.json",
    "/ui/a..b.css",
    "/ui/%2e%2e/x",
    "/ui/index.html",
    "/ui/site.css?x=1",
    "/nothing/here/",
    "/%00",
    "/%ff%fe",
    "/a%2Fb",
    "*",
    "http://host.example/ui/site.css",
    "/?q=%zz",
    "/api/pages",
    "/api/stories/",
    "/api/stories/x",
    "/feeds/all.atom",
    "/feeds/stories.atom",
    "/feeds/stories/x.atom",
    "/ui/large.txt",
    "/ui/list.js",
    "/user/",
    "/ui/favicon.svg",
};
constexpr const char* kRanges[] = {"bytes=0-9",
                                   "bytes=-5",
                                   "bytes=10-",
                                   "bytes=0-0,5-9,2-3",
                                   "bytes=99999-",
                                   "bytes=5-2",
                                   "bytes=0-1,0-1,0-1,0-1",
                                   "items=0-1",
                                   "bytes=",
                                   "bytes=-0",
                                   "bytes=18446744073709551615-"};
constexpr const char* kDates[] = {"Sun, 06 Nov 1994 08:49:37 GMT", "Fri, 31 Dec 9999 23:59:59 GMT",
                                  "Mon, 01 Jan 0001 00:00:00 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                                  "Sun Nov  6 08:49:37 1994",      "yesterday",
                                  "Thu, 01 Jan 2099 00:00:00 GMT"};
constexpr const char* kHeaders[] = {"Accept: */*",
                                    "Connection: close",
                                    "Connection: keep-alive",
                                    "X-Method: delete",
                                    "X-Method: get",
                                    "If-None-Match: *",
                                    "If-None-Match: \"x\"",
                                    "Accept-Encoding: gzip",
                                    "Expect: 100-continue",
                                    "Content-Type: application/x-www-form-urlencoded",
                                    "Accept-Encoding: br;q=0, gzip",
                                    "Accept-Encoding: identity;q=0",
                                    "Accept-Encoding: deflate, *;q=0.5",
                                    "If-None-Match: W/\"x\", \"y\"",
                                    "Accept: text/html;q=0"};
// Framing the reader has to refuse, or to read one way only.
constexpr const char* kFraming[] = {"Transfer-Encoding: gzip",
                                    "Transfer-Encoding: chunked, chunked",
                                    "Transfer-Encoding: gzip, chunked",
                                    "Transfer-Encoding: chunked",
                                    "Content-Length: 0",
                                    "Content-Length: 1, 1",
                                    "Content-Length: -1",
                                    "Content-Length: 99999999999999999999",
                                    "Host: second.example",
                                    "Transfer-Encoding:  Chunked "};

std::string chunked(fuzzing::InputReader& in, std::string_view body) {
  std::string out;
  while (!body.empty()) {
    // Long bodies in longer chunks, or their chunk headers take all the time.
    const std::size_t unit = body.size() > 1024 ? 256 : 1;
    std::size_t n = std::min(body.size(), in.ConsumeIntegralInRange<std::size_t>(1, 64) * unit);
    char size[24];
    std::snprintf(size, sizeof size, "%zx", n);
    out += size;
    if (in.ConsumeIntegralInRange(0, 7) == 0) out += ";ext=1";
    out += "\r\n";
    out += body.substr(0, n);
    out += "\r\n";
    body.remove_prefix(n);
  }
  return out + "0\r\n\r\n";
}

std::string request(fuzzing::InputReader& in) {
  const std::string method = pick(in, kMethods);
  std::string path = pick(in, kPaths);
  if (in.ConsumeIntegralInRange(0, 5) == 0) path += in.ConsumeRandomLengthString(8);
  const bool http10 = in.ConsumeIntegralInRange(0, 6) == 0;
  std::string r = method + " " + path + (http10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
  if (!http10 || in.ConsumeBool()) r += "Host: fuzz.example\r\n";
  bool framed = false;  // the headers already say how the body is framed
  for (int n = in.ConsumeIntegralInRange(0, 5); n > 0; --n) {
    switch (in.ConsumeIntegralInRange(0, 9)) {
      case 0: r += std::string("Range: ") + pick(in, kRanges) + "\r\n"; break;
      case 1:
        r += std::string(in.ConsumeBool()   ? "If-Modified-Since: "
                         : in.ConsumeBool() ? "If-Unmodified-Since: "
                                            : "If-Range: ") +
             pick(in, kDates) + "\r\n";
        break;
      case 2:
      case 3:
        r += "Cookie: sessid=" + (in.ConsumeIntegralInRange(0, 3) != 0 ? sessionID : in.ConsumeRandomLengthString(50)) +
             "\r\n";
        break;
      case 4: r += "X-Fuzz: " + in.ConsumeRandomLengthString(20) + "\r\n"; break;
      case 5:
        r += std::string(pick(in, kFraming)) + "\r\n";
        framed = true;
        break;
      case 6:
        // Past the header limit, or just short of it.
        r += "X-Long: " + std::string(kMaxHeaderBytes - in.ConsumeIntegralInRange<std::size_t>(0, 300), 'l') + "\r\n";
        break;
      default: r += std::string(pick(in, kHeaders)) + "\r\n";
    }
  }
  if (framed || in.ConsumeIntegralInRange(0, 2) != 0) return r + "\r\n";
  std::string body;
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: body = "username=alice&password=" + in.ConsumeRandomLengthString(12); break;
    case 1: body = std::string(kMaxBodyBytes + in.ConsumeIntegralInRange<std::size_t>(0, 2) - 1, 'b'); break;
    default: body = in.ConsumeRandomLengthString(40);
  }
  if (!http10 && in.ConsumeBool()) return r + "Transfer-Encoding: chunked\r\n\r\n" + chunked(in, body);
  return r + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& target = site();
  openSession();
  fuzzing::InputReader in(data, size);
  std::string wire;
  for (int n = in.ConsumeIntegralInRange(1, 4); n > 0; --n) wire += request(in);
  // Bytes of the input's own: a few changed anywhere, and a tail of them.
  for (int n = in.ConsumeIntegralInRange(0, 7) / 3; n > 0; --n)
    wire[in.ConsumeIntegralInRange<std::size_t>(0, wire.size() - 1)] =
        static_cast<char>(in.ConsumeIntegral<std::uint8_t>());
  if (in.ConsumeIntegralInRange(0, 3) == 0) wire += in.ConsumeRandomLengthString(200);
  std::vector<std::size_t> pieces;
  for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n)
    pieces.push_back(in.ConsumeIntegralInRange<std::size_t>(1, 300));

  const fuzzing::Exchange exchange = target.Serve(wire, pieces);
  std::string answered;
  for (const auto& answer : exchange.answers) {
    answered += answer.wire;
    if (!answer.thrown.empty()) fail("the handler threw: " + answer.thrown, wire, answered);
    if (std::string fault = fuzzing::FramingFault(answer); !fault.empty()) fail(fault, wire, answered);
  }
  return 0;
}
