// A count that only goes up, such as requests served; bumped from any
// thread without a lock.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform::metrics {

class Counter {
 public:
  void Add(std::uint64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
  std::uint64_t Value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> value_{0};
};

}  // namespace platform::metrics
