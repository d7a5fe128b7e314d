#include "platform/lanes/cpus.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/fs/read_file.h"

namespace platform::lanes {
namespace {

unsigned affinityCPUs() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return std::max(std::thread::hardware_concurrency(), 1u);
  return std::max(CPU_COUNT(&set), 1);
}

std::optional<unsigned long long> number(std::string_view s) {
  unsigned long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Where cgroup2 is mounted (field 5 of a mountinfo line whose type, after
// the " - " separator, is cgroup2), and the process's cgroup under it (the
// "0::PATH" line of /proc/self/cgroup).
std::optional<std::pair<std::string, std::string>> ownCgroup() {
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line, root;
  while (root.empty() && std::getline(mounts, line)) {
    auto dash = line.find(" - ");
    if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0) continue;
    std::istringstream fields(line.substr(0, dash));
    std::string field;
    for (int i = 0; i < 5 && fields >> field; ++i) {
    }
    root = field;
  }
  if (root.empty()) return std::nullopt;
  std::ifstream cgroups("/proc/self/cgroup");
  while (std::getline(cgroups, line))
    if (line.starts_with("0::")) return std::pair{root, root + line.substr(3)};
  return std::nullopt;
}

}  // namespace

std::optional<unsigned> QuotaCPUs(std::string_view cpuMax) {
  while (!cpuMax.empty() && (cpuMax.back() == '\n' || cpuMax.back() == ' ')) cpuMax.remove_suffix(1);
  auto space = cpuMax.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto quota = number(cpuMax.substr(0, space));
  auto period = number(cpuMax.substr(space + 1));
  if (!quota || !period || *period == 0) return std::nullopt;
  return static_cast<unsigned>(std::max<unsigned long long>((*quota + *period - 1) / *period, 1));
}

std::optional<unsigned> QuotaCPUsUpFrom(const std::string& root, const std::string& dir) {
  std::optional<unsigned> tightest;
  for (std::string at = dir;; at = at.substr(0, at.rfind('/'))) {
    if (auto text = fs::ReadFile(at + "/cpu.max")) {
      if (auto cpus = QuotaCPUs(*text)) tightest = std::min(tightest.value_or(*cpus), *cpus);
    }
    if (at.size() <= root.size() || at.rfind('/') == std::string::npos) break;
  }
  return tightest;
}

unsigned DefaultLanes(unsigned cpus) {
  constexpr unsigned kAllUpTo = 4;
  if (cpus <= kAllUpTo) return std::max(cpus, 1u);
  return std::max(kAllUpTo, (cpus + 1) / 2);
}

unsigned UsableCPUs() {
  unsigned cpus = affinityCPUs();
  if (auto own = ownCgroup())
    if (auto quota = QuotaCPUsUpFrom(own->first, own->second)) cpus = std::min(cpus, *quota);
  return std::max(cpus, 1u);
}

}  // namespace platform::lanes
