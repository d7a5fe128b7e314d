#include "platform/metrics/registry.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::metrics;

TEST(Metrics, WritesEachFamilyWithItsHelpAndType) {
  Counter served;
  served.Add(3);
  Histogram took({0.01, 0.1});
  for (double v : {0.005, 0.01, 0.05, 2.0}) took.Observe(v);
  Registry r;
  r.AddCounter("served_total", "Requests \\ answered\nso far.", served);
  r.AddGauge("open", "Open now.", [] { return 2.5; });
  r.Add("by_outcome_total", "By outcome.", Type::Counter, [](Samples& s) {
    s.Add(Labels({{"outcome", "said \"no\"\\\n"}}), 1);
  });
  r.AddHistogram("took_seconds", "How long.", took);
  EXPECT_EQ(r.Text(),
            "# HELP served_total Requests \\\\ answered\\nso far.\n# TYPE served_total counter\nserved_total 3\n"
            "# HELP open Open now.\n# TYPE open gauge\nopen 2.5\n"
            "# HELP by_outcome_total By outcome.\n# TYPE by_outcome_total counter\n"
            "by_outcome_total{outcome=\"said \\\"no\\\"\\\\\\n\"} 1\n"
            "# HELP took_seconds How long.\n# TYPE took_seconds histogram\n"
            "took_seconds_bucket{le=\"0.01\"} 2\ntook_seconds_bucket{le=\"0.1\"} 3\n"
            "took_seconds_bucket{le=\"+Inf\"} 4\ntook_seconds_sum 2.065\ntook_seconds_count 4\n");
}

}  // namespace
