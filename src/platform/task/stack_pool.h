// Task stacks: mapped with a guard page below, so that an overflow faults
// instead of writing over other memory, and kept per thread for reuse, so
// that a request costs no mmap.
#pragma once

#include <boost/context/stack_context.hpp>

#include "platform/task/task.h"

namespace platform::task::detail {

void SetStacks(StackOptions options);

// An allocator as Boost.Context wants one; copies share the thread's pool.
class PooledStack {
 public:
  boost::context::stack_context allocate();
  void deallocate(boost::context::stack_context& stack) noexcept;
};

}  // namespace platform::task::detail
