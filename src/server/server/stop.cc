#include "server/server/stop.h"

#include <signal.h>

#include <csignal>
#include <cstring>

#include <fmt/format.h>

namespace server {

namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

StopOnSignal::StopOnSignal() {
  sigset_t set = stopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // Detached: it waits in sigwait for the life of the process.
  std::thread([this] { watch(); }).detach();
}

// A server handed over after the signal came (it arrived during start-up)
// is stopped at once: it has nothing in flight yet.
void StopOnSignal::Drain(platform::http::Server& server) {
  std::lock_guard lock(mu_);
  drain_ = &server;
  if (signalled_) server.Stop();
}

void StopOnSignal::Stop(platform::http::Server& server) {
  std::lock_guard lock(mu_);
  stop_.push_back(&server);
  if (signalled_) server.Stop();
}

std::optional<std::string> StopOnSignal::Outcome() {
  std::thread stopper;
  {
    std::lock_guard lock(mu_);
    stopper = std::move(stopper_);
  }
  if (stopper.joinable()) stopper.join();
  std::lock_guard lock(mu_);
  if (!signalled_) return std::nullopt;
  return outcome_;
}

void StopOnSignal::watch() {
  sigset_t set = stopSignals();
  for (bool first = true;; first = false) {
    int signal = 0;
    if (sigwait(&set, &signal) != 0) continue;
    if (!first) {
      // Asked twice: the default action, as if nothing had caught it.
      std::signal(signal, SIG_DFL);
      pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
      raise(signal);
    }
    // Under the lock, so that stop() and Outcome() see the thread assigned.
    std::lock_guard lock(mu_);
    stopper_ = std::thread([this, signal] { stop(signal); });
  }
}

void StopOnSignal::stop(int signal) {
  std::unique_lock lock(mu_);
  signalled_ = true;
  platform::http::Server* drain = drain_;
  std::vector<platform::http::Server*> others = stop_;
  lock.unlock();
  for (auto* s : others) s->Stop();
  std::size_t left = drain ? drain->Drain() : 0;
  lock.lock();
  const char* name = sigabbrev_np(signal);
  outcome_ =
      left == 0 ? fmt::format("Stopped on SIG{}: every response in flight was sent", name)
                : fmt::format("Stopped on SIG{}: {} responses in flight were cut off at the write timeout", name, left);
}

}  // namespace server
