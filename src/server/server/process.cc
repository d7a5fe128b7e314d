#include "server/server/process.h"

#include <malloc.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

#include "platform/log/log.h"

namespace server {

namespace {

// Blocks of this size or more (a rendered page, a form body) are mapped on
// their own and unmapped when freed. Left to itself, glibc raises the
// threshold after the first such free and keeps later ones in its arenas,
// one per core times eight, where the memory of a load burst stays for good.
constexpr int kMmapThreshold = 1 << 20;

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
}

}  // namespace server
