#include "platform/http/io_threads.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <algorithm>
#include <system_error>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include "platform/log/log.h"

namespace platform::http {

namespace net = boost::asio;

namespace {

// How long a lent thread waits for work before it looks again whether it
// is still needed.
constexpr auto kLentPoll = std::chrono::milliseconds(50);
// How long a lane's own thread keeps looking for work before it sleeps.
constexpr auto kSpin = std::chrono::microseconds(50);

// Runs the lane until it is stopped. Under load a lane often runs dry for a
// few microseconds between requests; sleeping in epoll and being woken for
// the next one cost more than the request itself (perf: a third of the
// router's 404 in the scheduler's switch back), so the thread polls for a
// short while first. An idle lane sleeps.
void runLane(net::io_context& context) {
  using Clock = std::chrono::steady_clock;
  while (!context.stopped()) {
    if (context.poll() > 0) continue;
    const auto until = Clock::now() + kSpin;
    bool found = false;
    while (!found && Clock::now() < until && !context.stopped()) found = context.poll() > 0;
    if (!found) context.run_one();
  }
}

// A lent thread leaves when another thread of the lane would stay free. The
// exchange keeps two lent threads from both leaving on the same free one.
bool tryLeave(Lane& lane) {
  unsigned threads = lane.threads.load(std::memory_order_relaxed);
  while (threads - 1 > lane.busy.load(std::memory_order_relaxed)) {
    if (lane.threads.compare_exchange_weak(threads, threads - 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

}  // namespace

LaneThread::LaneThread(Lane& lane) : lane_(lane) {
  self_.tid = static_cast<pid_t>(::syscall(SYS_gettid));
  if (pthread_getcpuclockid(pthread_self(), &self_.clock) != 0) self_.clock = CLOCK_THREAD_CPUTIME_ID;
  std::lock_guard lock(lane_.threadsMu);
  lane_.running.push_back(self_);
}

LaneThread::~LaneThread() {
  std::lock_guard lock(lane_.threadsMu);
  auto it = std::find_if(lane_.running.begin(), lane_.running.end(),
                         [this](const Lane::Thread& t) { return t.tid == self_.tid; });
  if (it != lane_.running.end()) lane_.running.erase(it);
}

void Lane::WillWait() {
  // Cheap enough to ask on every wait: most of the time a thread is free.
  if (threads.load(std::memory_order_relaxed) > busy.load(std::memory_order_relaxed)) return;
  if (owner != nullptr) owner->LendForWait(index);
}

IoThreads::IoThreads(Options options) : options_(options) {
  if (options_.lanes == 0) options_.lanes = 1;
  for (unsigned i = 0; i < options_.lanes; ++i) {
    lanes_.push_back(std::make_unique<Lane>());
    lanes_.back()->owner = this;
    lanes_.back()->index = i;
  }
}

void IoThreads::Run() {
  // Each lane keeps running while idle, until Stop.
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
  std::vector<std::thread> own;
  for (auto& lane : lanes_) {
    guards.push_back(net::make_work_guard(lane->context));
    lane->threads.fetch_add(1, std::memory_order_relaxed);
    own.emplace_back([&l = *lane] {
      {
        LaneThread registered(l);
        runLane(l.context);
      }
      l.threads.fetch_sub(1, std::memory_order_relaxed);
    });
  }
  watch();
  for (auto& t : own) t.join();
  std::unique_lock lock(mu_);
  while (!extras_.empty()) {
    std::thread t = std::move(extras_.front());
    extras_.pop_front();
    lock.unlock();
    t.join();
    lock.lock();
  }
  joinFinishedLocked(lock);
}

void IoThreads::Stop() {
  for (auto& lane : lanes_) lane->context.stop();
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  parked_.notify_all();
}

std::size_t IoThreads::ThreadCount() const {
  std::size_t n = 0;
  for (const auto& lane : lanes_) n += lane->threads.load(std::memory_order_relaxed);
  return n;
}

void IoThreads::LendForWait(std::size_t lane) {
  std::lock_guard lock(mu_);
  Lane& l = *lanes_[lane];
  if (stopping_ || l.threads.load(std::memory_order_relaxed) > l.busy.load(std::memory_order_relaxed)) return;
  lendLocked(lane);
}

namespace {

// Whether the thread is running or waiting for a CPU now (state R in
// /proc/self/task/TID/stat), as opposed to sleeping on something.
bool runnable(pid_t tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  FILE* f = std::fopen(path, "re");
  if (!f) return false;
  char line[512];
  bool result = false;
  if (std::fgets(line, sizeof line, f)) {
    // "tid (name) S ...": the name may hold spaces and parentheses.
    if (const char* end = std::strrchr(line, ')'); end && end[1] == ' ') result = end[2] == 'R';
  }
  std::fclose(f);
  return result;
}

}  // namespace

IoThreads::LaneLook IoThreads::lookAt(Lane& lane) {
  LaneLook look;
  std::lock_guard lock(lane.threadsMu);
  for (const Lane::Thread& t : lane.running) {
    timespec ts{};
    if (clock_gettime(t.clock, &ts) == 0)
      look.cpu += std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    if (runnable(t.tid)) look.anyRunnable = true;
  }
  look.threads = lane.running.size();
  return look;
}

// Looks at every lane each stall interval. A lane is stuck when all its
// threads were inside handlers at two looks in a row, no handler returned in
// between, its threads were asleep (not running nor waiting for a CPU) at
// both looks, and their CPU clocks advanced by less than a quarter of the
// interval: they wait on something outside (the wiki, the database). Plain
// load (renders of a few milliseconds of CPU each) never lends a thread;
// handlers computing for longer than busyStall do, so one heavy request
// cannot hold up its lane's other connections for ever.
void IoThreads::watch() {
  struct Seen {
    bool full = false;
    std::uint64_t finished = 0;
    LaneLook threads;
    std::chrono::steady_clock::time_point at{}, fullSince{};
  };
  std::vector<Seen> seen(lanes_.size());
  std::vector<std::size_t> stuck;
  std::unique_lock lock(mu_);
  while (!stopping_) {
    if (wake_.wait_for(lock, options_.stall, [this] { return stopping_; })) break;
    if (!finished_.empty()) joinFinishedLocked(lock);
    // The looks read every thread's state from /proc: without the lock, so
    // that a handler announcing a wait never waits for them.
    lock.unlock();
    stuck.clear();
    auto now = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < lanes_.size(); ++i) {
      Lane& lane = *lanes_[i];
      Seen& last = seen[i];
      unsigned threads = lane.threads.load(std::memory_order_relaxed);
      unsigned busy = lane.busy.load(std::memory_order_relaxed);
      std::uint64_t finished = lane.finished.load(std::memory_order_relaxed);
      Seen look{.full = threads > 0 && busy >= threads, .finished = finished, .threads = {}, .at = now,
                .fullSince = now};
      if (look.full) look.threads = lookAt(lane);
      if (look.full && last.full && finished == last.finished) {
        look.fullSince = last.fullSince;
        const LaneLook& a = last.threads;
        const LaneLook& b = look.threads;
        const bool waiting = b.threads == a.threads && b.threads > 0 && !a.anyRunnable && !b.anyRunnable &&
                             (b.cpu - a.cpu) * 4 < (now - last.at) * static_cast<long>(b.threads);
        if (waiting || now - look.fullSince >= options_.busyStall) {
          stuck.push_back(i);
          look.full = false;  // give the new thread an interval before judging again
        }
      }
      last = look;
    }
    lock.lock();
    if (stopping_) break;
    for (std::size_t i : stuck) {
      // Unless an announced wait was lent one in the meantime.
      Lane& lane = *lanes_[i];
      if (lane.threads.load(std::memory_order_relaxed) <= lane.busy.load(std::memory_order_relaxed)) lendLocked(i);
    }
  }
}

void IoThreads::lendLocked(std::size_t lane) {
  if (parkedCount_ > wanted_.size()) {
    // Counted at once so that the next look sees the thread on its way.
    lanes_[lane]->threads.fetch_add(1, std::memory_order_relaxed);
    wanted_.push_back(lane);
    parked_.notify_one();
    return;
  }
  if (extras_.size() >= options_.maxExtra) return;
  lanes_[lane]->threads.fetch_add(1, std::memory_order_relaxed);
  extras_.emplace_back();
  auto self = std::prev(extras_.end());
  try {
    *self = std::thread([this, self, lane] { extra(self, lane); });
    spawnFailed_ = false;
  } catch (const std::system_error& e) {
    extras_.erase(self);
    lanes_[lane]->threads.fetch_sub(1, std::memory_order_relaxed);
    if (!spawnFailed_) log::Printf("http: cannot start another thread: {}", e.what());
    spawnFailed_ = true;
  }
}

void IoThreads::extra(ThreadList::iterator self, std::size_t lane) {
  for (;;) {
    serveLent(*lanes_[lane]);
    std::unique_lock lock(mu_);
    ++parkedCount_;
    bool woken = parked_.wait_for(lock, options_.idleExit, [this] { return !wanted_.empty() || stopping_; });
    --parkedCount_;
    if (!woken) {
      // Idle too long: hand our thread object over for the watcher to join.
      finished_.splice(finished_.end(), extras_, self);
      return;
    }
    if (wanted_.empty()) return;  // stopping; Run joins us
    lane = wanted_.front();
    wanted_.pop_front();
  }
}

void IoThreads::serveLent(Lane& lane) {
  LaneThread registered(lane);
  while (!lane.context.stopped()) {
    lane.context.run_one_for(kLentPoll);
    if (tryLeave(lane)) {
      // Work this thread queued for itself last (a handler it deferred)
      // would otherwise wait for the lane's next event; the post wakes a
      // thread of the lane to look.
      net::post(lane.context, [] {});
      return;
    }
  }
  lane.threads.fetch_sub(1, std::memory_order_relaxed);
}

void IoThreads::joinFinishedLocked(std::unique_lock<std::mutex>& lock) {
  ThreadList done;
  done.swap(finished_);
  lock.unlock();
  for (auto& t : done) t.join();
  lock.lock();
}

}  // namespace platform::http
