#include "platform/lanes/io_threads.h"

#include <chrono>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>

namespace platform::lanes {

namespace net = boost::asio;

namespace {

// How long a lane's thread keeps looking for work before it sleeps.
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

}  // namespace

IoThreads::IoThreads(unsigned lanes) {
  for (unsigned i = 0; i < std::max(lanes, 1u); ++i) lanes_.push_back(std::make_unique<Lane>());
}

void IoThreads::Run() {
  // Each lane keeps running while idle, until Stop.
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
  std::vector<std::thread> threads;
  for (auto& lane : lanes_) {
    guards.push_back(net::make_work_guard(lane->context));
    running_.fetch_add(1, std::memory_order_relaxed);
    threads.emplace_back([this, &context = lane->context] {
      runLane(context);
      running_.fetch_sub(1, std::memory_order_relaxed);
    });
  }
  for (auto& t : threads) t.join();
}

void IoThreads::Stop() {
  for (auto& lane : lanes_) lane->context.stop();
}

}  // namespace platform::lanes
