// A distribution of observed values (durations in seconds) over fixed
// bucket bounds, bumped from any thread without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace platform::metrics {

class Histogram {
 public:
  // Upper bounds in increasing order; a last bucket (+Inf) takes the rest.
  explicit Histogram(std::initializer_list<double> bounds);

  void Observe(double value);

  struct Snapshot {
    std::vector<double> bounds;
    std::vector<std::uint64_t> cumulative;  // per bound, then +Inf
    double sum = 0;
  };
  // Read while others observe, so the figures may be a step apart.
  Snapshot Read() const;

 private:
  std::vector<double> bounds_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> counts_;  // bounds_.size() + 1
  // Billionths, summed as an integer so that no update is lost (room for
  // 584 years of summed seconds).
  std::atomic<std::uint64_t> sumNanos_{0};
};

}  // namespace platform::metrics
