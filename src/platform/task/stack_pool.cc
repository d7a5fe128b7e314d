#include "platform/task/stack_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <vector>

namespace platform::task::detail {
namespace {

// The address sanitizer puts red zones around every frame's locals, which
// makes deep calls take several times the stack (the deepest render needs
// between 2 and 4 MiB with it).
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kFrameGrowth = 8;
#else
constexpr std::size_t kFrameGrowth = 1;
#endif

std::atomic<std::size_t> stackSize{StackOptions{}.size};
std::atomic<std::size_t> stackKeep{StackOptions{}.keep};

std::size_t pageSize() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

struct Mapping {
  void* base;         // the guard page
  std::size_t bytes;  // guard included
};

// Tasks start and end on the same thread, so each thread's pool needs no lock.
// A stack freed after the pool itself, as the thread ends (by a task kept
// for the next start, whose list may go later), is unmapped at once.
struct ThreadPool {
  std::vector<Mapping> free;
  ~ThreadPool() {
    for (const Mapping& m : free) munmap(m.base, m.bytes);
    free.clear();
    gone = true;
  }
  static inline thread_local bool gone = false;
};
thread_local ThreadPool pool;

}  // namespace

void SetStacks(StackOptions options) {
  const std::size_t page = pageSize();
  stackSize.store((options.size + page - 1) / page * page);
  stackKeep.store(options.keep);
}

boost::context::stack_context PooledStack::allocate() {
  const std::size_t usable = stackSize.load(std::memory_order_relaxed) * kFrameGrowth;
  const std::size_t bytes = usable + pageSize();
  Mapping m{nullptr, 0};
  while (!pool.free.empty()) {
    m = pool.free.back();
    pool.free.pop_back();
    if (m.bytes == bytes) break;
    munmap(m.base, m.bytes);  // left over from before SetStackOptions
    m = {nullptr, 0};
  }
  if (m.base == nullptr) {
    void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    if (mprotect(base, pageSize(), PROT_NONE) != 0) {
      munmap(base, bytes);
      throw std::bad_alloc();
    }
    m = {base, bytes};
  }
  boost::context::stack_context stack;
  stack.size = m.bytes - pageSize();
  stack.sp = static_cast<char*>(m.base) + m.bytes;  // stacks grow down
  return stack;
}

void PooledStack::deallocate(boost::context::stack_context& stack) noexcept {
  const std::size_t bytes = stack.size + pageSize();
  void* base = static_cast<char*>(stack.sp) - bytes;
  if (!ThreadPool::gone && pool.free.size() < stackKeep.load(std::memory_order_relaxed)) {
    try {
      pool.free.push_back({base, bytes});
      return;
    } catch (...) {
    }
  }
  munmap(base, bytes);
}

}  // namespace platform::task::detail
