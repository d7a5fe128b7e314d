// How many CPUs the process may really use: those its affinity mask allows,
// and no more than its cgroup's CPU quota (a container's limit, systemd's
// CPUQuota=). The machine's core count ignores both.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::lanes {

// At least 1.
unsigned UsableCPUs();

// The lanes a server starts on that many usable CPUs: one per CPU up to
// four, as every lane is needed to keep few CPUs busy; beyond that half,
// rounded up, and never fewer than four, as fewer lanes stay busier and
// sleep less between requests (bench/http/README.md).
unsigned DefaultLanes(unsigned cpus);

// The CPUs a cgroup v2 "cpu.max" line allows ("200000 100000": 2), rounded
// up; nothing for "max ..." (no limit) or a line that does not parse.
std::optional<unsigned> QuotaCPUs(std::string_view cpuMax);

// The tightest quota on the way from `dir` (a cgroup v2 directory) up to
// `root` (where cgroup2 is mounted), both included.
std::optional<unsigned> QuotaCPUsUpFrom(const std::string& root, const std::string& dir);

}  // namespace platform::lanes
