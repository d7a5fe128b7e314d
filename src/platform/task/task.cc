#include "platform/task/task.h"

#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/log/log.h"
#include "platform/spares.h"
#include "platform/task/stack_pool.h"
#include "platform/task/task_state.h"

// Swapping stacks behind the sanitizers' backs makes them report nonsense,
// so every switch is announced to them.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define TW_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define TW_TSAN 1
#endif

namespace platform::task {
namespace detail {
namespace {
thread_local Task* current = nullptr;

// Tasks still suspended when their context went away (a server stopping
// with handlers waiting). Unwinding their stacks would run their
// destructors against a context that is gone, so they stay as they are.
std::mutex abandonedMu;
std::vector<boost::context::fiber>* abandoned = new std::vector<boost::context::fiber>;
}  // namespace

Task* Task::Current() { return current; }

Task::Task(boost::asio::io_context& context, std::function<void()> fn) : context_(&context), fn_(std::move(fn)) {
  PooledStack stacks;
  // The stack's bounds are read back from the allocation for the sanitizer.
  boost::context::stack_context stack = stacks.allocate();
  stackSize_ = stack.size;
  stackBottom_ = static_cast<char*>(stack.sp) - stack.size;
  fiber_ = boost::context::fiber(std::allocator_arg, boost::context::preallocated(stack.sp, stack.size, stack), stacks,
                                 [this](boost::context::fiber&& loop) { return enter(std::move(loop)); });
#ifdef TW_TSAN
  tsanFiber_ = __tsan_create_fiber(0);
#endif
}

Task::~Task() {
  if (fiber_) {
    std::lock_guard lock(abandonedMu);
    abandoned->push_back(std::move(fiber_));
  }
#ifdef TW_TSAN
  if (tsanFiber_ != nullptr) __tsan_destroy_fiber(tsanFiber_);
#endif
}

void Task::Resume() {
  Task* previous = current;
  current = this;
#ifdef TW_TSAN
  tsanLoop_ = __tsan_get_current_fiber();
  __tsan_switch_to_fiber(tsanFiber_, 0);
#endif
#ifdef TW_ASAN
  void* loopFake = nullptr;
  __sanitizer_start_switch_fiber(&loopFake, stackBottom_, stackSize_);
#endif
  fiber_ = std::move(fiber_).resume();
#ifdef TW_ASAN
  __sanitizer_finish_switch_fiber(loopFake, nullptr, nullptr);
#endif
  current = previous;
}

void Task::switchToLoop(bool ending) {
#ifdef TW_TSAN
  __tsan_switch_to_fiber(tsanLoop_, 0);
#endif
#ifdef TW_ASAN
  __sanitizer_start_switch_fiber(ending ? nullptr : &fakeStack_, loopBottom_, loopSize_);
#else
  (void)ending;
#endif
}

void Task::Suspend() {
  switchToLoop(false);
  loop_ = std::move(loop_).resume();
#ifdef TW_ASAN
  __sanitizer_finish_switch_fiber(fakeStack_, &loopBottom_, &loopSize_);
#endif
}

boost::context::fiber Task::enter(boost::context::fiber&& loop) {
#ifdef TW_ASAN
  __sanitizer_finish_switch_fiber(nullptr, &loopBottom_, &loopSize_);
#endif
  loop_ = std::move(loop);
  // A function after another, for as long as the thread keeps the task for
  // the next one: an empty one (Finish) ends it.
  while (fn_) {
    try {
      fn_();
    } catch (const std::exception& e) {
      log::Printf("task: an exception escaped a task: {}", e.what());
      std::terminate();
    }
    fn_ = nullptr;  // what it captured goes now, on the task's own stack
    if (!park()) break;
  }
  switchToLoop(true);
  return std::move(loop_);
}

namespace {

// Tasks whose functions have returned, kept on their thread with their
// fibers and stacks for the next start: most handlers never wait, and
// making a fiber for each of them cost more than running it.
constexpr std::size_t kParkedTasks = 4;
struct FinishParked {
  void operator()(std::shared_ptr<Task>& task) const { task->Finish(); }
};
using ParkedTasks = platform::Spares<std::shared_ptr<Task>, kParkedTasks, FinishParked>;

}  // namespace

bool Task::park() {
  if (!ParkedTasks::Keep(shared_from_this())) return false;
  Suspend();
  return true;
}

void Task::Restart(boost::asio::io_context& context, std::function<void()> fn) {
  context_ = &context;
  fn_ = std::move(fn);
  Resume();
}

void Task::Finish() { Resume(); }

std::shared_ptr<Task> TakeParked() {
  auto parked = ParkedTasks::Take();
  return parked ? std::move(*parked) : nullptr;
}

}  // namespace detail

void SetStackOptions(StackOptions options) { detail::SetStacks(options); }

namespace {

// Every request starts a task: the memory of a task that ended goes to its
// thread's spares for the next one instead of back to malloc.
constexpr std::size_t kSpareTasks = 64;
// Of one type's rooms: each type the allocator is rebound to (in practice
// one, the task with its shared count) has spares of its own, so every kept
// room has the right size.
template <class T>
struct FreeRoom {
  void operator()(void* room) const { ::operator delete(room); }
};

template <class T>
struct RoomAllocator {
  using value_type = T;
  using Rooms = platform::Spares<void*, kSpareTasks, FreeRoom<T>>;
  RoomAllocator() = default;
  template <class U>
  RoomAllocator(const RoomAllocator<U>&) {}  // NOLINT: converting, as allocators are

  T* allocate(std::size_t n) {
    if (n == 1)
      if (auto room = Rooms::Take()) return static_cast<T*>(*room);
    return static_cast<T*>(::operator new(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) {
    void* room = p;
    if (n != 1 || !Rooms::Keep(std::move(room))) FreeRoom<T>{}(room);
  }
  template <class U>
  bool operator==(const RoomAllocator<U>&) const {
    return true;
  }
};

}  // namespace

void Start(boost::asio::io_context& context, std::function<void()> fn) {
  static_assert(alignof(detail::Task) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  if (std::shared_ptr<detail::Task> parked = detail::TakeParked()) return parked->Restart(context, std::move(fn));
  auto task = std::allocate_shared<detail::Task>(RoomAllocator<detail::Task>(), context, std::move(fn));
  task->Resume();
}

bool InTask() { return detail::Task::Current() != nullptr; }

boost::asio::io_context& CurrentContext() { return detail::Task::Current()->Context(); }

}  // namespace platform::task
