// Runs of a read that concurrent callers share: a caller that asks while
// the read of its key is already running waits for the next run of it,
// which every caller that asked in the meantime shares. No caller ever takes
// the result of a run sent before it asked, so each answer is as fresh as a
// read of its own. Nothing is kept once a key's runs are done.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/task/condition.h"

namespace model {

template <class T>
class SharedRuns {
 public:
  SharedRuns() = default;
  SharedRuns(const SharedRuns&) = delete;
  SharedRuns& operator=(const SharedRuns&) = delete;

  // The result of send(), called now or by the caller that sends the next
  // run of `key`. The key names everything the result depends on.
  template <class Send>
  platform::Result<T> Share(const std::string& key, Send&& send);

  // How many callers wait for a next run, over all keys.
  std::size_t Waiting() const {
    std::lock_guard lock(mu_);
    return waiting_;
  }

 private:
  using Clock = std::chrono::steady_clock;

  // Longer than any read takes on a database that keeps up: past it, the
  // callers waiting behind a run send their own instead of staying held by
  // one that has stalled, as they would have without sharing.
  static constexpr auto kPatience = std::chrono::seconds(1);

  struct Run {
    Clock::time_point sent;
    bool done = false;
    platform::Result<T> result;
    platform::task::Condition finished;  // suspends a task, blocks a thread
  };

  // The runs of one key: the ones sent and not yet done (one, unless a run
  // stalled), and the next one with the callers that wait for it.
  struct Slot {
    std::vector<std::shared_ptr<Run>> running;
    std::shared_ptr<Run> next;
    std::size_t waiting = 0;
  };

  template <class Send>
  platform::Result<T> send(std::unique_lock<std::mutex>& lock, Slot& slot, const std::string& key,
                           const std::shared_ptr<Run>& run, Send& read);

  mutable std::mutex mu_;
  std::map<std::string, Slot, std::less<>> slots_;
  std::size_t waiting_ = 0;
};

template <class T>
template <class Send>
platform::Result<T> SharedRuns<T>::Share(const std::string& key, Send&& read) {
  std::unique_lock lock(mu_);
  Slot& slot = slots_.try_emplace(key).first->second;
  if (slot.running.empty() && !slot.next) return send(lock, slot, key, std::make_shared<Run>(), read);

  // A run is on its way: wait for the next one. The first to wait sends it
  // once the runs ahead are done, or once the newest of them has stalled.
  const bool sends = !slot.next;
  if (sends) slot.next = std::make_shared<Run>();
  std::shared_ptr<Run> run = slot.next;
  ++slot.waiting;
  ++waiting_;
  if (sends) {
    while (!slot.running.empty()) {
      std::shared_ptr<Run> ahead = slot.running.back();
      if (!ahead->finished.WaitUntil(lock, ahead->sent + kPatience) && !ahead->done) break;
    }
    slot.next = nullptr;
    waiting_ -= slot.waiting;
    slot.waiting = 0;
    return send(lock, slot, key, run, read);
  }
  while (!run->done) run->finished.Wait(lock);
  return run->result;
}

// Sends the run, then hands its result to everyone who waits for it.
template <class T>
template <class Send>
platform::Result<T> SharedRuns<T>::send(std::unique_lock<std::mutex>& lock, Slot& slot, const std::string& key,
                                        const std::shared_ptr<Run>& run, Send& read) {
  run->sent = Clock::now();
  slot.running.push_back(run);
  lock.unlock();
  auto finish = [&](platform::Result<T> result) {
    lock.lock();
    run->result = std::move(result);
    run->done = true;
    std::erase(slot.running, run);
    if (slot.running.empty() && !slot.next) slots_.erase(key);
    run->finished.NotifyAll();
    return run->result;
  };
  try {
    return finish(read());
  } catch (...) {
    // Those who wait get an answer however the run fails.
    finish(platform::Fail("the list could not be read"));
    throw;
  }
}

}  // namespace model
