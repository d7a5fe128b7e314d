// Requests served, by route index and status: a fixed table of counters, so
// that counting a request takes no lock and no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/metrics/counter.h"
#include "platform/metrics/registry.h"

namespace admin {

class RequestCounts {
 public:
  RequestCounts() : counts_(std::make_unique<Table>()) {}

  // route: the X-Route-Index text, "" when no route matched.
  void Add(std::string_view route, int status);

  // One sample per route and status seen, labelled route and code.
  void Write(platform::metrics::Samples& out) const;

 private:
  // Indices past the table's are counted under "other"; statuses outside
  // 100..599 under 0.
  static constexpr std::size_t kRoutes = 64;
  static constexpr std::size_t kRows = kRoutes + 2;  // then "none", "other"
  static constexpr int kFirstStatus = 100;
  static constexpr std::size_t kStatuses = 500;
  using Table = std::array<std::array<platform::metrics::Counter, kStatuses + 1>, kRows>;
  std::unique_ptr<Table> counts_;
};

}  // namespace admin
