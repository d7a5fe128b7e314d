// Coded bodies of static files, compressed once per version of a file (its
// path, size and modification time) and kept in a bounded cache.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/bounded_cache.h"
#include "platform/http/content_coding.h"

namespace platform::http {

// Larger files go out as they are: compressing them thoroughly would hold
// up the first reader for too long.
inline constexpr std::uint64_t kMaxCompressedFileBytes = 4 << 20;

// One for the static-file routes, given to each request they serve.
class CompressedFiles {
 public:
  explicit CompressedFiles(std::size_t budgetBytes) : cache_(budgetBytes) {}

  // The body of the file open as fd, whose status is st, in the coding.
  // Null when the file is too large, does not read back whole at that size
  // and time (it changed meanwhile), or cannot be compressed: the caller
  // then sends it uncoded.
  std::shared_ptr<const std::string> Body(int fd, std::string_view path, const struct stat& st, Coding coding);

  std::size_t Weight() const { return cache_.Weight(); }
  CacheStats Look() const { return cache_.Look(); }

 private:
  BoundedCache<std::string> cache_;
};

}  // namespace platform::http
