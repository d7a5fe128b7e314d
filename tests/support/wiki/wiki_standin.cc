#include "support/wiki/wiki_standin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

extern char** environ;

namespace support::wiki {
namespace {

constexpr const char* python = "/usr/bin/python3";

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("wiki stand-in: " + what); }

[[noreturn]] void failErrno(const std::string& what) { fail(what + ": " + std::strerror(errno)); }

// Reads the child's first line of output (its port), waiting at most 10 s.
std::string readFirstLine(int fd) {
  std::string line;
  char c = 0;
  while (true) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, 10000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) fail("no port printed within 10 s");
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("exited before printing its port");
    if (c == '\n') return line;
    line += c;
  }
}

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One request to the stand-in; a POST when `form` is given.
std::string fetch(const std::string& url, const std::string* form) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) fail("curl_easy_init failed");
  std::string body;
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  if (form != nullptr) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, form->c_str());
  }
  CURLcode code = curl_easy_perform(h);
  if (code != CURLE_OK) fail(url + ": " + curl_easy_strerror(code));
  return body;
}

const char* modeName(Mode mode) {
  switch (mode) {
    case Mode::Normal: return "normal";
    case Mode::Slow: return "slow";
    case Mode::Silent: return "silent";
    case Mode::Garbage: return "garbage";
    case Mode::Error: return "error";
    case Mode::NeedTokenTwice: return "needtoken-twice";
  }
  fail("unknown mode");
}

const char* framingName(Framing framing) {
  switch (framing) {
    case Framing::Close: return "close";
    case Framing::Length: return "length";
    case Framing::Chunked: return "chunked";
  }
  fail("unknown framing");
}

std::string text(const boost::json::object& object, std::string_view key) {
  return std::string(object.at(key).as_string());
}

}  // namespace

std::optional<std::string> LoginRequest::Param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (key == name) return value;
  }
  return std::nullopt;
}

int LoginRequest::Count(std::string_view name) const {
  return static_cast<int>(std::ranges::count_if(params, [&](const auto& param) { return param.first == name; }));
}

std::string WikiStandIn::ScriptPath() { return TW_WIKI_STANDIN_SCRIPT; }

WikiStandIn::WikiStandIn(std::vector<Account> accounts, Framing framing) {
  std::vector<std::string> args = {python, ScriptPath(), "--port", "0", "--framing", framingName(framing)};
  for (const auto& account : accounts) {
    args.push_back("--account");
    args.push_back(account.name + ":" + account.password);
  }
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // Close-on-exec everywhere, so that no other child keeps these pipes open;
  // dup2 onto 0 and 1 clears the flag for the stand-in alone.
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0) failErrno("pipe2");
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    failErrno("pipe2");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  int spawned = posix_spawn(&pid_, python, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  stdin_ = in[1];
  if (spawned != 0) {
    close(out[0]);
    close(stdin_);
    pid_ = -1;
    errno = spawned;
    failErrno("posix_spawn " + std::string(python));
  }

  std::string line;
  try {
    line = readFirstLine(out[0]);
    close(out[0]);
    port_ = static_cast<std::uint16_t>(std::stoi(line));
  } catch (...) {
    close(out[0]);
    stop();
    throw;
  }
}

WikiStandIn::~WikiStandIn() { stop(); }

void WikiStandIn::stop() {
  if (stdin_ >= 0) close(stdin_);
  stdin_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  pid_ = -1;
}

std::string WikiStandIn::APIURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/w/api.php"; }

void WikiStandIn::control(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string form;
  for (const auto& [name, value] : fields) {
    if (!form.empty()) form += '&';
    form += name + "=" + boost::urls::encode(value, boost::urls::unreserved_chars);
  }
  fetch("http://127.0.0.1:" + std::to_string(port_) + "/control", &form);
}

void WikiStandIn::SetMode(Mode mode, std::chrono::milliseconds delay) {
  control({{"mode", modeName(mode)}, {"delay", std::to_string(static_cast<double>(delay.count()) / 1000.0)}});
}

void WikiStandIn::SetRawReply(std::string_view body) { control({{"mode", "raw"}, {"body", std::string(body)}}); }

void WikiStandIn::SetRedirect(std::string_view location) {
  control({{"mode", "redirect"}, {"location", std::string(location)}});
}

void WikiStandIn::SetFraming(Framing framing) { control({{"framing", framingName(framing)}}); }

void WikiStandIn::SetDatabaseName(std::string_view name) { control({{"db", std::string(name)}}); }

std::vector<LoginRequest> WikiStandIn::LoginRequests() const {
  const std::string body = fetch("http://127.0.0.1:" + std::to_string(port_) + "/stats", nullptr);
  std::vector<LoginRequest> requests;
  try {
    const auto stats = boost::json::parse(body).as_object();
    for (const auto& item : stats.at("requests").as_array()) {
      const auto& record = item.as_object();
      LoginRequest request{text(record, "target"),
                           text(record, "user_agent"),
                           text(record, "content_type"),
                           text(record, "cookie"),
                           {},
                           text(record, "issued_token"),
                           text(record, "issued_cookie")};
      for (const auto& pair : record.at("params").as_array()) {
        request.params.emplace_back(pair.as_array().at(0).as_string(), pair.as_array().at(1).as_string());
      }
      requests.push_back(std::move(request));
    }
  } catch (const std::exception& e) {
    fail(std::string("unreadable statistics: ") + e.what());
  }
  return requests;
}

std::uint16_t UnusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) failErrno("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    failErrno("bind");
  }
  close(fd);  // nothing listens there now; the kernel rarely reuses it soon
  return ntohs(address.sin_port);
}

}  // namespace support::wiki
