#include "e2e/site_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;

bool Accepts(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

namespace {}  // namespace

std::string SiteConfig(const support::db::Server& db, const std::string& database, std::uint16_t port,
                       const std::string& wikiURL) {
  return R"({"view":{"title":"E2E Archive"},"db":{"username":")" + db.user + R"(","password":")" + db.password +
         R"(","database":")" + database + R"(","host":")" + db.host + R"(","port":)" + std::to_string(db.port) +
         R"(},"server":{"host":"127.0.0.1","port":)" + std::to_string(port) + R"(,"ui":"ui"},"Wiki":{"url":")" +
         wikiURL + R"("}})";
}

std::string SiteProcess::SourceDir() { return TALEWELL_SOURCE_DIR; }

std::uint16_t SiteProcess::FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

SiteProcess::SiteProcess(SiteOptions options) : options_(std::move(options)) {
  std::string pattern = (fs::temp_directory_path() / "talewell-e2e.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
  if (!options_.config.empty()) std::ofstream(dir_ / "talewell.json") << options_.config;
  const fs::path source = SourceDir();
  if (options_.copyTemplates) fs::copy(source / "view", dir_ / "view", fs::copy_options::recursive);
  if (options_.copyUI) fs::copy(source / "ui", dir_ / "ui", fs::copy_options::recursive);
}

SiteProcess::~SiteProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    if (!waitExit(std::chrono::seconds(5))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void SiteProcess::spawn() {
  const std::string log = (dir_ / "stderr.log").string();
  const std::string binary = TALEWELL_BINARY;
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    if (::chdir(dir_.c_str()) != 0) ::_exit(127);
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDERR_FILENO);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    // A home of its own, so no configuration of this machine's user is read.
    ::setenv("HOME", dir_.c_str(), 1);
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
}

std::optional<int> SiteProcess::waitExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool SiteProcess::Start(std::uint16_t port, std::chrono::seconds timeout) {
  spawn();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Accepts(port)) return true;
    if (waitExit(std::chrono::milliseconds(20))) return false;
  }
  return false;
}

int SiteProcess::RunToExit(std::chrono::seconds timeout) {
  spawn();
  auto status = waitExit(timeout);
  if (!status) throw std::runtime_error("the site did not exit in time");
  return *status;
}

void SiteProcess::Signal(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

std::optional<int> SiteProcess::WaitExit(std::chrono::milliseconds timeout) { return waitExit(timeout); }

std::string SiteProcess::Log() const {
  std::ifstream in(dir_ / "stderr.log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace e2e
