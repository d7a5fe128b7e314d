// Stackful tasks. A handler runs as a task on its lane's thread and, where
// it must wait (the database, the wiki, a list another request reads), it
// suspends: the thread goes back to its event loop and runs other work, and
// the task resumes on the same thread once what it waited for is there. So
// no wait holds a thread, and the handler stays plain sequential code.
//
// A task's io_context must be run by exactly one thread: a task resumes by
// a handler posted to its context, and that handler must not run before the
// task has finished switching away.
#pragma once

#include <cstddef>
#include <functional>

#include <boost/asio/io_context.hpp>

namespace platform::task {

struct StackOptions {
  // The deepest render the template engine allows (templates calling each
  // other 199 deep, each ending in 98 nested blocks) needs 236 KiB, far more
  // than the site's own pages; twice that leaves room for the unforeseen.
  // An overflow hits the guard page and ends the process. Pages a task never
  // touched cost no memory.
  std::size_t size = 512 * 1024;
  // Stacks kept per thread for the next tasks; more are given back.
  std::size_t keep = 64;
};

// Sets the stacks of tasks started from now on; call it at start-up, before
// any task runs.
void SetStackOptions(StackOptions options);

// Starts fn as a task on the calling thread, which must be the thread that
// runs `context`: it runs at once, until it ends or first suspends, and
// Start returns then. fn must not throw; an exception that escapes it ends
// the process.
void Start(boost::asio::io_context& context, std::function<void()> fn);

// Whether the calling code runs inside a task.
bool InTask();

// Inside a task only: the io_context it runs on, for the waits of a layer
// that drives its own descriptors there (the wiki client's transfers).
boost::asio::io_context& CurrentContext();

}  // namespace platform::task
