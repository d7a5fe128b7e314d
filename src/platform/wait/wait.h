// Code that is about to wait on something outside its own work (a peer, the
// database, a run that another request sent) says so with WillWait, so that
// the pool running the thread can put another thread to work at once rather
// than notice the wait only later. Threads that no pool watches are not
// affected.
#pragma once

namespace platform {

// What a pool does when one of its threads is about to wait.
class WaitListener {
 public:
  virtual void WillWait() = 0;

 protected:
  ~WaitListener() = default;
};

// Makes the listener the calling thread's while it lives.
class ListenForWaits {
 public:
  explicit ListenForWaits(WaitListener& listener);
  ~ListenForWaits();
  ListenForWaits(const ListenForWaits&) = delete;
  ListenForWaits& operator=(const ListenForWaits&) = delete;

 private:
  WaitListener* previous_;
};

// Tells the calling thread's listener, if it has one, that a wait begins.
void WillWait();

}  // namespace platform
