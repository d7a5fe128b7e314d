// The orderly stop: the first SIGTERM (or SIGINT) stops accepting and lets
// the responses in flight be written, then serving ends; a second one ends
// the process at once.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/http/server.h"

namespace server {

class StopOnSignal {
 public:
  // Blocks the two signals in the calling thread and so in every thread it
  // starts afterwards: only the watcher's sigwait takes them. The watcher
  // lives as long as the process, so the object must too.
  StopOnSignal();
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

  // The server whose responses in flight are let finish; the site's.
  void Drain(platform::http::Server& server);
  // A server stopped at once beside it (the admin listener).
  void Stop(platform::http::Server& server);

  // Once serving has ended: the line to log when a signal ended it.
  std::optional<std::string> Outcome();

 private:
  void watch();
  void stop(int signal);

  std::mutex mu_;
  platform::http::Server* drain_ = nullptr;
  std::vector<platform::http::Server*> stop_;
  bool signalled_ = false;
  std::string outcome_;
  std::thread stopper_;  // drains, while the watcher waits for a second signal
};

}  // namespace server
