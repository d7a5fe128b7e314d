// Opens many connections to a server, makes one request on each so that
// each becomes a kept-alive connection, then holds them all idle. Prints
// "held <n>" when every connection is in place and keeps them until its
// standard input closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One wave of connections: connect, send, wait for every response.
bool wave(std::vector<int>& fds, int count, int port) {
  static const char request[] = "GET /nothing/here/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<int> mine;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < count; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      std::fprintf(stderr, "connect: %s\n", std::strerror(errno));
      return false;
    }
    if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request - 1)) {
      std::fprintf(stderr, "send: %s\n", std::strerror(errno));
      return false;
    }
    mine.push_back(fd);
  }
  for (int fd : mine) {
    // The response is small; one read that sees its end is enough.
    std::string got;
    while (got.find("Not Found: /nothing/here/") == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 10000) != 1) {
        std::fprintf(stderr, "no response\n");
        return false;
      }
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) {
        std::fprintf(stderr, "connection ended early\n");
        return false;
      }
      got.append(buf, static_cast<std::size_t>(n));
    }
    fds.push_back(fd);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT COUNT\n", argv[0]);
    return 2;
  }
  int port = std::atoi(argv[1]);
  int count = std::atoi(argv[2]);
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);

  std::vector<int> fds;
  fds.reserve(static_cast<std::size_t>(count));
  for (int done = 0; done < count; done += 100) {
    if (!wave(fds, std::min(100, count - done), port)) return 1;
  }
  std::printf("held %zu\n", fds.size());
  std::fflush(stdout);
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  for (int fd : fds) ::close(fd);
  return 0;
}
