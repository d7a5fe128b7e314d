// The CPUs the process may use: its affinity mask and its cgroup's quota.
#include <sched.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/lanes/cpus.h"

namespace platform::lanes {
namespace {

TEST(Cpus, QuotaLines) {
  struct {
    const char* line;
    std::optional<unsigned> cpus;
  } cases[] = {
      {"max 100000\n", std::nullopt},                         // no limit
      {"200000 100000\n", 2u},        {"150000 100000", 2u},  // 1.5 CPUs: rounded up
      {"50000 100000\n", 1u},         {"1000 100000\n", 1u},  // never none
      {"400000 100000 \n", 4u},       {"", std::nullopt},          {"100000", std::nullopt},
      {"100000 0", std::nullopt},     {"-1 100000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(QuotaCPUs(c.line), c.cpus) << '"' << c.line << '"';
}

TEST(Cpus, DefaultLanes) {
  struct {
    unsigned cpus, lanes;
  } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 4}, {8, 4}, {9, 5}, {15, 8}, {64, 32}};
  for (const auto& c : cases) EXPECT_EQ(DefaultLanes(c.cpus), c.lanes) << c.cpus << " CPUs";
}

TEST(Cpus, TheTightestQuotaOnTheWayUpCounts) {
  char tmpl[] = "/tmp/tw-cgroup-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path root = tmpl;
  std::filesystem::create_directories(root / "system.slice/talewell.service");
  std::ofstream(root / "cpu.max") << "max 100000\n";
  std::ofstream(root / "system.slice/cpu.max") << "300000 100000\n";
  std::ofstream(root / "system.slice/talewell.service/cpu.max") << "max 100000\n";
  EXPECT_EQ(QuotaCPUsUpFrom(root, root / "system.slice/talewell.service"), 3u);
  std::ofstream(root / "system.slice/talewell.service/cpu.max") << "100000 100000\n";
  EXPECT_EQ(QuotaCPUsUpFrom(root, root / "system.slice/talewell.service"), 1u);
  EXPECT_EQ(QuotaCPUsUpFrom(root, root), std::nullopt);
  std::filesystem::remove_all(root);
}

TEST(Cpus, FollowTheAffinityMask) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(UsableCPUs(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
}

}  // namespace
}  // namespace platform::lanes
