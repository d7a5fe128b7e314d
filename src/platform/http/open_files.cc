#include "platform/http/open_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <unordered_map>

#include "platform/http/date.h"
#include "platform/http/etag.h"

namespace platform::http {

namespace {

// Per thread, so that a lookup takes no lock; a handler finds its file
// without waiting in between, so a task may use its thread's table.
constexpr std::size_t kKeptPerThread = 64;

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mode == b.st_mode &&
         sameTime(a.st_mtim, b.st_mtim) && sameTime(a.st_ctim, b.st_ctim);
}

bool settled(const struct stat& st) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return st.st_ctim.tv_sec + 1 < now.tv_sec;
}

// Reads the whole of a small file; null when it is not what fstat said.
std::shared_ptr<const std::string> readAll(int fd, std::size_t size) {
  auto bytes = std::make_shared<std::string>(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, bytes->data() + got, size - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return nullptr;
    got += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace

std::expected<std::shared_ptr<const KeptFile>, int> OpenKept(const std::string& path, const struct stat& st) {
  thread_local std::unordered_map<std::string, std::shared_ptr<const KeptFile>> kept;
  if (auto it = kept.find(path); it != kept.end()) {
    if (sameFile(it->second->st, st)) return it->second;
    kept.erase(it);
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  auto entry = std::make_shared<KeptFile>();
  entry->file = std::make_shared<const OpenFile>(fd);
  // The path may have been replaced since its stat: the open file decides.
  if (::fstat(fd, &entry->st) != 0) return std::unexpected(errno);
  const bool regular = S_ISREG(entry->st.st_mode);
  const auto size = static_cast<std::size_t>(entry->st.st_size);
  if (regular && size <= kKeptContentBytes) entry->bytes = readAll(fd, size);
  if (entry->st.st_mtim.tv_sec > 0)
    entry->lastModified = FormatHTTPDate(HTTPTime(std::chrono::seconds(entry->st.st_mtim.tv_sec)));
  entry->etag = FileETag(static_cast<std::uint64_t>(entry->st.st_size), entry->st.st_mtim);
  if (!regular || !settled(entry->st) || !sameFile(entry->st, st)) return entry;
  if (kept.size() >= kKeptPerThread) kept.clear();
  kept.emplace(path, entry);
  return entry;
}

}  // namespace platform::http
