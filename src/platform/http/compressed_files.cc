#include "platform/http/compressed_files.h"

#include <unistd.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "platform/http/compress.h"

namespace platform::http {

namespace {

// Path names cannot hold NUL, so it separates the path from the version.
// The file's identity joins size and time, so that another file put in
// its place with the same size and time is not taken for it.
std::string keyOf(std::string_view path, const struct stat& st, Coding coding) {
  std::string key(path);
  key += '\0';
  key += fmt::format("{:x}:{:x}-{:x}-{:x}.{:x}/{}", static_cast<std::uint64_t>(st.st_dev),
                     static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::uint64_t>(st.st_mtim.tv_sec), static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
                     CodingName(coding));
  return key;
}

bool sameVersion(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The whole file as it is at st; nullopt when it reads back otherwise.
std::optional<std::string> readWhole(int fd, const struct stat& st) {
  std::string data(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t got = ::pread(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    done += static_cast<std::size_t>(got);
  }
  struct stat after {};
  if (::fstat(fd, &after) != 0 || !sameVersion(st, after)) return std::nullopt;
  return data;
}

}  // namespace

std::shared_ptr<const std::string> CompressedFiles::Body(int fd, std::string_view path, const struct stat& st,
                                                         Coding coding) {
  if (coding == Coding::Identity || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxCompressedFileBytes)
    return nullptr;
  std::string key = keyOf(path, st, coding);
  if (auto found = cache_.Find(key)) return found;

  auto data = readWhole(fd, st);
  if (!data) return nullptr;
  auto coded = Compress(coding, *data);
  if (!coded) return nullptr;
  auto body = std::make_shared<const std::string>(std::move(*coded));
  cache_.Put(std::move(key), body, body->size());
  return body;
}

}  // namespace platform::http
