#include "server/server/process.h"

#include <malloc.h>
#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/log/log.h"

namespace server {

namespace {

// Blocks of this size or more (a rendered page, a form body) are mapped on
// their own and unmapped when freed. Left to itself, glibc raises the
// threshold after the first such free and keeps later ones in its arenas,
// one per core times eight, where the memory of a load burst stays for good.
constexpr int kMmapThreshold = 1 << 20;

// Arenas, at most: each holds the free memory of the threads that used it,
// so fewer of them leave less behind between trims (with trimming and 267
// threads, a round of 4,000 clients that never read grew RSS by 50 MiB with
// 4 arenas and by 97 MiB with glibc's 120; bench/README.md has the figures).
constexpr int kArenas = 4;

// What a burst of load left free in malloc's arenas goes back to the system
// this often. glibc gives back the top of an arena by itself, but neither
// free pages below blocks still in use nor much of the other threads' arenas.
constexpr auto kTrimEvery = std::chrono::seconds(10);

void trimPeriodically() {
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(kTrimEvery);
      malloc_trim(0);
    }
  }).detach();
}

void raiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    platform::log::Printf("Cannot read the open-file limit: {}", std::strerror(errno));
    return;
  }
  if (limit.rlim_cur == limit.rlim_max) return;
  rlim_t wanted = limit.rlim_max;
  limit.rlim_cur = wanted;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
    platform::log::Printf("Cannot raise the open-file limit to {}: {}", wanted, std::strerror(errno));
}

}  // namespace

void TuneProcess() {
  raiseFileLimit();
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_ARENA_MAX, kArenas);
  trimPeriodically();
}

}  // namespace server
