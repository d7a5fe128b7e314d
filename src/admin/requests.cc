#include "admin/requests.h"

#include <charconv>
#include <string>

namespace admin {

void RequestCounts::Add(std::string_view route, int status) {
  std::size_t row = kRoutes;  // none
  if (!route.empty()) {
    std::size_t index = 0;
    auto [end, ec] = std::from_chars(route.data(), route.data() + route.size(), index);
    row = ec == std::errc{} && end == route.data() + route.size() && index < kRoutes ? index : kRoutes + 1;
  }
  std::size_t column = status >= kFirstStatus && status < kFirstStatus + static_cast<int>(kStatuses)
                           ? static_cast<std::size_t>(status - kFirstStatus) + 1
                           : 0;
  (*counts_)[row][column].Add();
}

void RequestCounts::Write(platform::metrics::Samples& out) const {
  for (std::size_t row = 0; row < kRows; ++row) {
    std::string route = row < kRoutes ? std::to_string(row) : row == kRoutes ? "none" : "other";
    for (std::size_t column = 0; column <= kStatuses; ++column) {
      std::uint64_t n = (*counts_)[row][column].Value();
      if (n == 0) continue;
      std::string code = column == 0 ? "0" : std::to_string(kFirstStatus + static_cast<int>(column) - 1);
      out.Add(platform::metrics::Labels({{"route", route}, {"code", code}}), static_cast<double>(n));
    }
  }
}

}  // namespace admin
