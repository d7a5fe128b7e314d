// The server under load: the site's router with a trivial function route
// (/hello), the router's 404 for everything else, and a static route (/ui/)
// over a directory given on the command line. Prints "ready <port>" once
// listening and serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/http/server.h"
#include "router/router.h"

int main(int argc, char** argv) {
  std::int64_t port = 0;
  unsigned ioThreads = 4;
  std::string ui = ".";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--port") port = std::atoll(argv[i + 1]);
    else if (flag == "--io-threads") ioThreads = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (flag == "--ui") ui = argv[i + 1];
    else {
      std::fprintf(stderr, "usage: %s [--port N] [--io-threads N] [--ui DIR]\n", argv[0]);
      return 2;
    }
  }

  // Signals are taken by one thread with sigwait, so block them everywhere first.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  router::Router r;
  r.Function("/hello", [](std::string_view, platform::http::ResponseWriter& w, platform::http::Request&,
                          auth::User*) {
    w.Header().Set("Content-Type", "text/plain");
    w.Write("Hello, World!");
    return true;
  });
  r.Static("/ui/", ui);

  platform::http::ServerOptions options;
  options.host = "127.0.0.1";
  options.port = port;
  options.ioThreads = ioThreads;
  platform::http::Server server(options, [&r](auto& w, auto& req) { r.ServeHTTP(w, req); });
  if (auto listening = server.Listen(); !listening) {
    std::fprintf(stderr, "%s\n", listening.error().message.c_str());
    return 1;
  }
  std::printf("ready %u\n", static_cast<unsigned>(server.Port()));
  std::fflush(stdout);

  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.Stop();
  });
  auto served = server.Serve();
  stopper.join();
  if (!served) {
    std::fprintf(stderr, "%s\n", served.error().message.c_str());
    return 1;
  }
  return 0;
}
