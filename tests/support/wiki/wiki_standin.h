// WikiStandIn runs wiki_standin.py, a MediaWiki stand-in that speaks the
// action=login exchange, as a child process on a free loopback port, for
// tests that sign in over real HTTP.
//
//   support::wiki::WikiStandIn wiki({{"alice", "secret"}});
//   wiki.APIURL();                         // "http://127.0.0.1:<port>/w/api.php"
//   wiki.SetMode(support::wiki::Mode::Slow, std::chrono::milliseconds(500));
//   wiki.LoginRequests().size();           // login requests since the last Set*
//
// The first login request gets "NeedToken" with a token ending in "+\" and a
// cookie "<db>_session" (db "talewiki" unless changed); the second gets
// "Success" only when the token and the cookie came back and the password
// matches an account, "Failed" with a reason otherwise. Every answer has
// status 200. Each Set* call clears the record of login requests. The child
// ends in the destructor, and by itself if the test process dies (it exits
// when its standard input closes). Failures to start or to talk to it throw
// std::runtime_error.
//
// Other programs (a browser test, scripts) can run the script directly:
//   /usr/bin/python3 <ScriptPath()> --port 0 --account alice:secret
// prints the port on its first line; the script's own header documents the
// control (POST /control) and statistics (GET /stats) requests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace support::wiki {

struct Account {
  std::string name;
  std::string password;
};

enum class Mode {
  Normal,          // the login exchange as above
  Slow,            // normal answers, each after the given delay
  Silent,          // reads login requests and never answers
  Garbage,         // an HTML error page instead of JSON
  Error,           // {"error":{"code":"readapidenied","info":"You need read
                   //  permission to use this module."}}
  NeedTokenTwice,  // the second step answers NeedToken again
};

enum class Framing {
  Close,    // HTTP/1.0 style: no Content-Length, ends when the connection does
  Length,   // Content-Length, keep-alive
  Chunked,  // HTTP/1.1 chunked
};

// One login request as the stand-in saw it (the password is not recorded).
struct LoginRequest {
  std::string target;  // request target, query included
  std::string userAgent;
  std::string contentType;
  std::string cookie;                                       // the Cookie header, "" when none
  std::vector<std::pair<std::string, std::string>> params;  // decoded form
  std::string issuedToken;                                  // token the answer carried, "" when none
  std::string issuedCookie;                                 // "name=value" the answer set, "" when none

  // The first parameter of that name, if any.
  std::optional<std::string> Param(std::string_view name) const;
  // How many parameters have that name.
  int Count(std::string_view name) const;
};

class WikiStandIn {
 public:
  explicit WikiStandIn(std::vector<Account> accounts = {{"alice", "secret"}}, Framing framing = Framing::Close);
  ~WikiStandIn();
  WikiStandIn(const WikiStandIn&) = delete;
  WikiStandIn& operator=(const WikiStandIn&) = delete;

  std::uint16_t Port() const { return port_; }
  std::string APIURL() const;

  void SetMode(Mode mode, std::chrono::milliseconds delay = {});
  // Every login request is answered with exactly this body.
  void SetRawReply(std::string_view body);
  // Every login request is answered 302 to `location`, with an HTML page.
  void SetRedirect(std::string_view location);
  void SetFraming(Framing framing);
  // The wiki's database name, which names its session cookie.
  void SetDatabaseName(std::string_view name);

  std::vector<LoginRequest> LoginRequests() const;

  static std::string ScriptPath();

 private:
  void stop();
  void control(const std::vector<std::pair<std::string, std::string>>& fields);

  pid_t pid_ = -1;
  int stdin_ = -1;  // closing it tells the child to exit
  std::uint16_t port_ = 0;
};

// A loopback port that nothing listens on (for "wiki unreachable").
std::uint16_t UnusedPort();

}  // namespace support::wiki
