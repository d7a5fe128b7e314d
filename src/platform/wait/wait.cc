#include "platform/wait/wait.h"

namespace platform {

namespace {
thread_local WaitListener* current = nullptr;
}  // namespace

ListenForWaits::ListenForWaits(WaitListener& listener) : previous_(current) { current = &listener; }

ListenForWaits::~ListenForWaits() { current = previous_; }

void WillWait() {
  if (current != nullptr) current->WillWait();
}

}  // namespace platform
