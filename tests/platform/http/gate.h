// A gate that handlers wait at as they wait on a peer: their task suspends
// until the test opens it.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/task/condition.h"

namespace platform::http {

class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mu_);
    ++waiting_;
    while (!open_) cond_.Wait(lock);
  }
  void Open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cond_.NotifyAll();
  }
  int Waiting() const { return waiting_.load(); }

 private:
  std::mutex mu_;
  task::Condition cond_;
  bool open_ = false;
  std::atomic<int> waiting_ = 0;
};

}  // namespace platform::http
